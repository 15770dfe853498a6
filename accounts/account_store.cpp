/*
 * Keeps the accounts as one JSON document that is read and written whole. Reading and writing pass
 * the same shape test, users_document_usable, to the document functions, and loading also supplies
 * a seed table to fall back on. Passwords enter as plain text and are held as MD5 digests.
 */
#include "accounts/account_store.h"

#include "accounts/md5.h"
#include "accounts/seed_password.h"
#include "server/files/json_document.h"
#include "server/system/clock.h"
#include "server/system/error_text.h"

namespace kitbay {
namespace {

const std::string users_file = "users.json";

// Built anew for each load, so until a file is saved the admin's created_at is the time of the
// load.
ordered_json seed_table(const std::string& seed_password) {
    ordered_json users = ordered_json::object();
    users["admin"] = account_record("admin", seed_password, "admin", "系统管理员");
    return users;
}

}  // namespace

// Expects the plain password; a digest passed here would be digested again.
ordered_json account_record(const std::string& username, const std::string& password, const std::string& role,
                            const ordered_json& remark) {
    ordered_json record;
    record["username"] = username;
    record["password"] = md5(password);
    record["role"] = role;
    record["created_at"] = now_text();
    record["remark"] = remark;
    return record;
}

bool users_document_usable(const ordered_json& value) {
    if (!value.is_object()) return false;
    // One bad member makes the whole document unusable, as in {"a": 1}; an empty object passes.
    for (const auto& member : value.items())
        if (!member.value().is_object()) return false;
    return true;
}

bool users_file_usable(const AppPaths& paths) {
    // Null can stand for "no usable file" because a usable document is an object.
    return !read_json_document(paths, users_file, nullptr, users_document_usable).is_null();
}

ordered_json load_users(const Accounts& accounts) {
    return read_json_document(accounts.paths, users_file, seed_table(accounts.seed_password), users_document_usable);
}

SaveOutcome save_users(const AppPaths& paths, const ordered_json& users) {
    try {
        write_json_document(paths, users_file, users, users_document_usable);
        // The accounts are on disk now: the first password opens nothing more.
        forget_first_password(paths);
        return {true, {}};
    } catch (const std::exception& error) {
        return {false, error_text(error)};
    }
}

bool password_matches(const std::string& password, const std::string& stored) {
    const std::string offered = md5(password);
    if (offered.size() != stored.size()) return false;
    unsigned char difference = 0;
    // Differences are gathered without an early exit: 'a' against 'c' leaves 0x02, and the loop
    // still runs on.
    for (std::size_t i = 0; i < offered.size(); ++i)
        difference |= static_cast<unsigned char>(offered[i] ^ stored[i]);
    return difference == 0;
}

}  // namespace kitbay

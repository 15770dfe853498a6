#pragma once
// The account store: users.json in the data directory, an object keyed by user
// name whose values are account records. Loaded whole for every operation and
// saved whole after every change; nothing is kept in memory.
#include <string>

#include "accounts/accounts.h"
#include "server/json/json_text.h"

namespace kitbay {

// An account record, fields in file order: username, password (the MD5
// digest), role, created_at (now), remark.
ordered_json account_record(const std::string& username, const std::string& password, const std::string& role,
                            const ordered_json& remark);

// Whether a parsed users.json has the store's shape. One that does not is
// read as missing and set aside before the next save replaces it.
bool users_document_usable(const ordered_json& value);

// Whether users.json exists, parses and has the store's shape.
bool users_file_usable(const AppPaths& paths);

// The account map in file order; the seed table (admin alone, with the seed
// password) when no usable file exists. Never fails, never writes.
ordered_json load_users(const Accounts& accounts);

struct SaveOutcome {
    bool saved = false;
    std::string error;  // the failure's text when not saved
};

// Replaces users.json with the whole map.
SaveOutcome save_users(const AppPaths& paths, const ordered_json& users);

// Whether `password` digests to `stored`, compared in constant time so that the
// answer's timing tells nothing about how much of a digest matched.
bool password_matches(const std::string& password, const std::string& stored);

}  // namespace kitbay

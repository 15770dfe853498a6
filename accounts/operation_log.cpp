#include "accounts/operation_log.h"

#include <optional>

#include "accounts/current_request.h"
#include "accounts/log_archive.h"
#include "accounts/operation_recorder.h"
#include "server/files/json_document.h"
#include "server/system/clock.h"
#include "server/system/utf8_path.h"
#include "server/text/shortened_text.h"

namespace kitbay {
namespace {

const std::string logs_file = "operation_logs.json";

bool logs_document_usable(const ordered_json& value) { return value.is_array(); }

std::string acting_user(const SessionTable& sessions, const RequestContext& ctx, const std::string& username) {
    if (!username.empty()) return username;
    if (const SessionRecord* session = get_current_user(sessions, ctx)) return session->username;
    return "guest";
}

// The log as its file holds it now: the copy while the file's stamp is
// unchanged, else the file read afresh (empty when missing or unusable).
const ordered_json& current_logs(const AppPaths& paths, OperationLogCache& log) {
    // Stamped before reading, so a change made during the read shows at the next request.
    const std::optional<FileStamp> stamp = document_stamp(paths, logs_file);
    if (const ordered_json* copy = log.find(stamp)) return *copy;
    try {
        ordered_json found = read_json_document(paths, logs_file);
        if (logs_document_usable(found)) return log.remember(std::move(found), stamp, true);
    } catch (const std::exception&) {
    }
    return log.remember(ordered_json::array(), stamp, false);
}

}  // namespace

void add_log(const AppPaths& paths, OperationLogCache& log, const SessionTable& sessions, const RequestContext& ctx,
             const std::string& action, const std::string& detail, const std::string& username,
             const std::string& path) {
    ordered_json entry;
    entry["time"] = now_text();
    entry["username"] = logged_name(acting_user(sessions, ctx, username));
    entry["ip"] = peer_address_text(ctx);
    entry["action"] = action;
    entry["detail"] = shortened_to_bytes(detail, max_log_detail_bytes);
    // The archive first: a crash between the two writes leaves the entry in
    // the archive and not in the log, never the other way. An archive that
    // cannot be written does not stop the log, which the page reads.
    try {
        archive_entry(path_from_utf8(get_data_dir(paths)), entry, path);
    } catch (...) {
    }
    try {
        current_logs(paths, log);
        // A file that gave the copy is known to be usable and is not read again.
        const ExistingDocument existing = log.matches_file() ? ExistingDocument::trusted : ExistingDocument::check;
        const std::string& text = log.add(std::move(entry), max_log_entries);
        write_document_text(paths, logs_file, text, logs_document_usable, existing);
        log.written(document_stamp(paths, logs_file));
    } catch (...) {
        // The copy may hold an entry the file does not: read the file again next time.
        log.forget();
    }
}

const ordered_json& load_logs(const AppPaths& paths, OperationLogCache& log) { return current_logs(paths, log); }

}  // namespace kitbay

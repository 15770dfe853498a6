#include "accounts/operation_log.h"

#include <optional>

#include "accounts/current_request.h"
#include "accounts/operation_recorder.h"
#include "server/files/json_document.h"
#include "server/system/clock.h"
#include "server/system/utf8_path.h"
#include "server/text/shortened_text.h"

namespace kitbay {
namespace {

std::string acting_user(const SessionTable& sessions, const RequestContext& ctx, const std::string& username) {
    if (!username.empty()) return username;
    if (const SessionRecord* session = get_current_user(sessions, ctx)) return session->username;
    return "guest";
}

// The log as its file holds it now: the copy while the file's stamp is
// unchanged, else the file read afresh (empty when missing or unusable).
const LogEntries& current_logs(const AppPaths& paths, OperationLogCache& log) {
    // Entries on their way to the file: the copy is the log, whatever the file says meanwhile.
    if (log.ahead()) return *log.find(std::nullopt);
    // Stamped before reading, so a change made during the read shows at the next request.
    const std::optional<FileStamp> stamp = document_stamp(paths, log_file_name);
    if (const LogEntries* copy = log.find(stamp)) return *copy;
    try {
        ordered_json found = read_json_document(paths, log_file_name);
        if (log_document_usable(found)) return log.remember(std::move(found), stamp, true);
    } catch (const std::exception&) {
    }
    return log.remember(ordered_json::array(), stamp, false);
}

}  // namespace

ordered_json log_entry(const SessionTable& sessions, const RequestContext& ctx, const std::string& action,
                       const std::string& detail, const std::string& username) {
    ordered_json entry;
    entry["time"] = now_text();
    entry["username"] = logged_name(acting_user(sessions, ctx, username));
    entry["ip"] = peer_address_text(ctx);
    entry["action"] = action;
    entry["detail"] = shortened_to_bytes(detail, max_log_detail_bytes);
    return entry;
}

bool log_document_usable(const ordered_json& value) { return value.is_array(); }

const LogEntries& load_logs(const AppPaths& paths, OperationLogCache& log) { return current_logs(paths, log); }

}  // namespace kitbay

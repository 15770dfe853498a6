#include "accounts/operation_log.h"

#include "accounts/current_request.h"
#include "app/app.h"
#include "server/clock.h"
#include "server/json_document.h"

namespace kitbay {
namespace {

const std::string logs_file = "operation_logs.json";

bool logs_document_usable(const ordered_json& value) { return value.is_array(); }

std::string acting_user(const RequestContext& ctx, const std::string& username) {
    if (!username.empty()) return username;
    if (const SessionRecord* session = get_current_user(ctx)) return session->username;
    return "guest";
}

}  // namespace

void add_log(const RequestContext& ctx, const std::string& action, const std::string& detail,
             const std::string& username) {
    try {
        ordered_json entry;
        entry["time"] = now_text();
        entry["username"] = acting_user(ctx, username);
        entry["ip"] = peer_address_text(ctx);
        entry["action"] = action;
        entry["detail"] = detail;

        ordered_json logs = load_logs(ctx.app.paths);
        logs.insert(logs.begin(), std::move(entry));
        if (logs.size() > max_log_entries) logs.erase(logs.begin() + max_log_entries, logs.end());
        write_json_document(ctx.app.paths, logs_file, logs, logs_document_usable);
    } catch (...) {
    }
}

ordered_json load_logs(const AppPaths& paths) {
    return read_json_document(paths, logs_file, ordered_json::array(), logs_document_usable);
}

}  // namespace kitbay

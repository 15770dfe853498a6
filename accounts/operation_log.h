#pragma once
// The operation log: operation_logs.json in the data directory, an array of
// entries (time, username, ip, action, detail), newest first, at most
// max_log_entries long.
#include <cstddef>
#include <string>

#include "accounts/log_cache.h"
#include "accounts/session_table.h"
#include "server/files/app_paths.h"
#include "server/http/http_types.h"
#include "server/json/json_text.h"

namespace kitbay {

inline constexpr std::size_t max_log_entries = 2000;
// The bytes of an entry's detail kept, whatever its caller composed: with
// the entry count, what bounds the log's file and its copy in memory.
inline constexpr std::size_t max_log_detail_bytes = 1024;

// Appends an entry for the current request, to the archive and then to the
// log. The user is `username` when not empty, else the session's user, else
// "guest", cut as logged_name cuts a name; `detail` keeps at most
// max_log_detail_bytes. `path`, the file a download concerns, is kept in the
// archive only.
// Never fails: logging must not disturb the operation being logged. `log` is
// the log's copy, kept in step with the file in `paths`' data directory.
void add_log(const AppPaths& paths, OperationLogCache& log, const SessionTable& sessions, const RequestContext& ctx,
             const std::string& action, const std::string& detail = "", const std::string& username = "",
             const std::string& path = "");

// The whole log, newest first; empty when the file is missing, unreadable or
// not an array. The file is read again only when it changed since it was last
// read or written; the reference holds until the next entry is added.
const ordered_json& load_logs(const AppPaths& paths, OperationLogCache& log);

}  // namespace kitbay

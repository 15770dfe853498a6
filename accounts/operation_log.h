#pragma once
// The operation log: operation_logs.json in the data directory, an array of
// entries (time, username, ip, action, detail), newest first, at most
// max_log_entries long. Entries are written by the log's lane (log_lane.h).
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

// The log's file in the data directory, and what it must hold.
inline const std::string log_file_name = "operation_logs.json";
bool log_document_usable(const ordered_json& value);

// The entry for the current request: its time, user, address, action and
// detail. The user is `username` when not empty, else the session's user,
// else "guest", cut as logged_name cuts a name; `detail` keeps at most
// max_log_detail_bytes.
ordered_json log_entry(const SessionTable& sessions, const RequestContext& ctx, const std::string& action,
                       const std::string& detail, const std::string& username);

// The whole log, newest first; empty when the file is missing, unreadable or
// not an array. The file is read again only when it changed since it was last
// read or written; the reference holds until the next entry is added.
const LogEntries& load_logs(const AppPaths& paths, OperationLogCache& log);

}  // namespace kitbay

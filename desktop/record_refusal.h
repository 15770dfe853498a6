#pragma once
// The server's records (the accounts, the log, the copies of them set aside,
// the log's archive) are the catalogue's to recognise; the application hands
// the desktop this check so that its copies never take one out or replace one.
#include <functional>
#include <string>

namespace kitbay {

// The refusal to answer for a path (UTF-8, as the administrator gave it)
// that leads to a record; empty when it may be copied from or to. Throws when
// the disk cannot be examined.
using RecordRefusal = std::function<std::string(const std::string& path)>;

}  // namespace kitbay

#pragma once
// A file that only the server's own user may open: what must not be read by
// anyone else on the machine (the first administrator password).
#include <filesystem>
#include <string>

namespace kitbay {

// Creates the file with these bytes, readable and writable by the current
// user alone (POSIX mode 0600; on Windows a protected DACL that grants the
// current user only, nothing inherited). Throws filesystem_error when the
// file already exists, so that no earlier file or link there is followed.
void write_private_file(const std::filesystem::path& path, const std::string& bytes);

}  // namespace kitbay

/*
 * Holds incoming bytes under an unused temporary name until they are renamed to their target. The
 * constructor picks the name and opens the file, writes append and count, and finish flushes and
 * closes before move_to renames. Until that rename succeeds, the destructor deletes the file.
 */
#include "server/files/temp_file.h"

#include <cerrno>
#include <system_error>

#include "server/system/platform.h"
#include "server/system/system_path.h"
#include "server/system/utf8_path.h"
#include "server/text/temp_name.h"

namespace kitbay {
namespace {

[[noreturn]] void throw_io_error(const std::filesystem::path& path, const char* what) {
    const int code = errno != 0 ? errno : EIO;
    throw std::filesystem::filesystem_error(what, path, std::error_code(code, std::generic_category()));
}

}  // namespace

TempFile::TempFile(const std::filesystem::path& folder) {
    for (;;) {
        path_ = folder / path_from_utf8(new_temp_name(platform::current_process_id()));
        std::error_code ec;
        if (!std::filesystem::exists(system_path(path_), ec)) break;
    }
    // Cleared so that throw_io_error reports this call's failure and not a leftover code; a
    // failure that sets no errno becomes EIO.
    errno = 0;
    out_.open(system_path(path_), std::ios::binary | std::ios::trunc);
    if (!out_) throw_io_error(path_, "cannot create file");
}

TempFile::~TempFile() {
    if (moved_) return;
    out_.close();
    std::error_code ignored;
    std::filesystem::remove(system_path(path_), ignored);
}

void TempFile::write(std::string_view bytes) {
    errno = 0;
    out_.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out_) throw_io_error(path_, "cannot write file");
    size_ += bytes.size();
}

void TempFile::finish() {
    errno = 0;
    out_.flush();
    if (!out_) throw_io_error(path_, "cannot write file");
    out_.close();
    if (out_.fail()) throw_io_error(path_, "cannot close file");
}

void TempFile::move_to(const std::filesystem::path& target, const RenameNoReplace& rename) {
    rename(path_, target);
    // Set only once the rename has returned: if it throws, the destructor still removes the
    // temporary file.
    moved_ = true;
}

}  // namespace kitbay

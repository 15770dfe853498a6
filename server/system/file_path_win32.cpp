#include "server/system/file_path_win32.h"

#include "server/system/wide_text.h"
#include "server/text/long_path.h"

namespace kitbay {

std::wstring win32_file_path(const std::filesystem::path& path) {
    const std::wstring& given = path.native();
    if (given.empty()) return given;
    // GetFullPathNameW is text alone and takes paths of any length: it makes
    // the path full and reads "." and ".." as Windows would.
    std::wstring full(given.size() + MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = ::GetFullPathNameW(given.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
        if (n == 0) return given;
        if (n < full.size()) {
            full.resize(n);
            break;
        }
        full.resize(n);
    }
    // A short path keeps the form it was given in, as every Win32 call reads it.
    return full.size() < long_path_from ? given : extended_length_path(full);
}

std::wstring win32_file_path(std::string_view utf8_path) {
    return win32_file_path(std::filesystem::path(wide_from_utf8(utf8_path)));
}

}  // namespace kitbay

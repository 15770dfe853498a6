/*
 * Adds the extended-length prefix to long paths, telling drives from shares by the first three
 * characters.
 */
#include "server/text/long_path.h"

namespace kitbay {
namespace {

bool is_letter(wchar_t c) { return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z'); }

}  // namespace

std::wstring extended_length_path(const std::wstring& full_path) {
    if (full_path.size() < long_path_from) return full_path;
    // The backslash is required: "C:name" depends on the drive's current folder, which the
    // extended form cannot express.
    if (full_path.size() >= 3 && is_letter(full_path[0]) && full_path[1] == L':' && full_path[2] == L'\\')
        return L"\\\\?\\" + full_path;
    // "\\server\share\...", but not "\\?\..." or "\\.\..." (already a device or extended path).
    if (full_path.size() >= 3 && full_path[0] == L'\\' && full_path[1] == L'\\' && full_path[2] != L'?' &&
        full_path[2] != L'.' && full_path[2] != L'\\')
        return L"\\\\?\\UNC\\" + full_path.substr(2);
    // A path already prefixed ends here unchanged.
    return full_path;
}

}  // namespace kitbay

/*
 * Puts each path through win32_file_path before Win32 sees it, and lists folders with the find
 * calls.
 */
#include "server/system/system_path.h"

#include <windows.h>

#include <memory>

#include "server/system/file_path_win32.h"

namespace kitbay {
namespace {

struct FindCloser {
    void operator()(HANDLE find) const { ::FindClose(find); }
};

}  // namespace

std::filesystem::path system_path(const std::filesystem::path& path) {
    return std::filesystem::path(win32_file_path(path));
}

std::optional<std::vector<FolderName>> folder_names(const std::filesystem::path& folder) {
    // Joined with "*", an empty path would be the bare pattern, which lists the current folder.
    if (folder.empty()) return std::nullopt;
    WIN32_FIND_DATAW data{};
    HANDLE find = ::FindFirstFileExW(win32_file_path(folder / L"*").c_str(), FindExInfoBasic, &data,
                                     FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
    if (find == INVALID_HANDLE_VALUE) return std::nullopt;
    // Made only after the check above, because INVALID_HANDLE_VALUE is not null and would be
    // closed too.
    std::unique_ptr<void, FindCloser> owner(find);
    std::vector<FolderName> names;
    constexpr DWORD not_regular = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE;
    // FindFirstFileExW has already filled in the first entry, so the body runs before the next
    // fetch; continue jumps to that fetch.
    do {
        const std::wstring_view name = data.cFileName;
        if (name == L"." || name == L"..") continue;
        names.push_back({std::filesystem::path(std::wstring(name)), (data.dwFileAttributes & not_regular) == 0});
    } while (::FindNextFileW(find, &data));
    return names;
}

}  // namespace kitbay

/*
 * Reads folders and drives through Win32. A listing is a search for every name in the folder: the
 * first call already delivers one entry, the following calls the rest, and the attribute flags of
 * each give its kind without opening it. Drives are taken from the system's bit mask, then checked
 * for a root.
 */
#include "catalogue/files/folder_listing.h"

#include <windows.h>

#include <memory>

#include "server/system/file_path_win32.h"
#include "server/system/wide_text.h"
#include "server/text/server_path.h"

namespace kitbay {
namespace {

// A search handle is closed with FindClose; CloseHandle is not for it.
struct FindCloser {
    void operator()(HANDLE find) const { ::FindClose(find); }
};

}  // namespace

// is_special is not filled in here and keeps its default, false.
std::optional<std::vector<FolderEntry>> list_folder(const std::string& folder) {
    if (folder.empty()) return std::nullopt;
    const std::wstring pattern = win32_file_path(join_path(folder, "*", PathStyle::windows));
    WIN32_FIND_DATAW data{};
    HANDLE find = ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr,
                                     FIND_FIRST_EX_LARGE_FETCH);
    // Tested before the owner takes the handle: the failure value is not null, so the owner would
    // try to close it.
    if (find == INVALID_HANDLE_VALUE) return std::nullopt;
    std::unique_ptr<void, FindCloser> owner(find);
    std::vector<FolderEntry> entries;
    do {
        const std::wstring_view name = data.cFileName;
        if (name == L"." || name == L"..") continue;
        // A link or junction to a folder carries the folder flag too.
        entries.push_back({utf8_from_wide(name), (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0,
                           (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0});
    } while (::FindNextFileW(find, &data));
    return entries;
}

bool path_exists(const std::string& path) {
    if (path.empty()) return false;
    return ::GetFileAttributesW(win32_file_path(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::vector<DriveRoot> server_drives() {
    const DWORD present = ::GetLogicalDrives();
    std::vector<DriveRoot> drives;
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
        // Bit 0 stands for A: for C the shift is 2 and the mask 4.
        if (!(present & (1u << (letter - 'A')))) continue;
        const std::string root = std::string(1, letter) + ":\\";
        // An empty optical drive or card reader is listed by the system but has no root.
        if (::GetFileAttributesW(wide_from_utf8(root).c_str()) == INVALID_FILE_ATTRIBUTES) continue;
        drives.push_back({std::string(1, letter) + "盘", root});
    }
    return drives;
}

}  // namespace kitbay

#include "catalogue/files/real_path.h"

#include <windows.h>

#include <optional>
#include <system_error>
#include <vector>

#include "catalogue/files/attribute_handle_win32.h"
#include "server/system/file_path_win32.h"
#include "server/system/last_error_win32.h"
#include "server/system/platform.h"

namespace kitbay {
namespace {

namespace fs = std::filesystem;

// Wine's GetFinalPathNameByHandleW fails past MAX_PATH (ERROR_MORE_DATA
// whatever the buffer); the final name within its volume serves then, on the
// drive of the path asked when the file lies on that drive's volume.
std::optional<fs::path> final_path_on_own_drive(HANDLE handle, const fs::path& existing) {
    const std::wstring drive = existing.root_name().native();
    if (drive.size() != 2 || drive[1] != L':') return std::nullopt;
    DWORD file_volume = 0;
    DWORD drive_volume = 0;
    if (!::GetVolumeInformationByHandleW(handle, nullptr, 0, &file_volume, nullptr, nullptr, nullptr, 0) ||
        !::GetVolumeInformationW((drive + L"\\").c_str(), nullptr, 0, &drive_volume, nullptr, nullptr, nullptr, 0) ||
        file_volume != drive_volume)
        return std::nullopt;
    std::vector<char> buffer(sizeof(FILE_NAME_INFO) + 32768 * sizeof(wchar_t));
    if (!::GetFileInformationByHandleEx(handle, FileNameInfo, buffer.data(), static_cast<DWORD>(buffer.size())))
        return std::nullopt;
    const auto* info = reinterpret_cast<const FILE_NAME_INFO*>(buffer.data());
    return fs::path(drive + std::wstring(info->FileName, info->FileNameLength / sizeof(wchar_t)));
}

// The final path of an existing file or folder, in its plain DOS form;
// nothing when it cannot be opened even to read its attributes.
std::optional<fs::path> final_path(const fs::path& existing) {
    AttributeHandle handle(existing);
    if (!handle.is_open()) return std::nullopt;
    std::wstring text(MAX_PATH, L'\0');
    for (;;) {
        const DWORD size = ::GetFinalPathNameByHandleW(handle.get(), text.data(), static_cast<DWORD>(text.size()),
                                                       FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (size == 0 && ::GetLastError() == ERROR_MORE_DATA) {
            if (auto on_drive = final_path_on_own_drive(handle.get(), existing)) return on_drive;
            ::SetLastError(ERROR_MORE_DATA);
        }
        if (size == 0) throw_last_error("cannot resolve path", existing);
        if (size < text.size()) {
            text.resize(size);
            break;
        }
        text.resize(size + 1);
    }
    constexpr std::wstring_view unc_prefix = L"\\\\?\\UNC\\";
    constexpr std::wstring_view long_prefix = L"\\\\?\\";
    if (text.compare(0, unc_prefix.size(), unc_prefix) == 0) return fs::path(L"\\\\" + text.substr(unc_prefix.size()));
    if (text.compare(0, long_prefix.size(), long_prefix) == 0) return fs::path(text.substr(long_prefix.size()));
    return fs::path(text);
}

}  // namespace

fs::path real_path(const fs::path& path) {
    // absolute() asks GetFullPathNameW, which takes `..` and trailing dots as text, as every Win32 call does.
    const fs::path full = fs::absolute(path).lexically_normal();
    fs::path existing = full;
    std::vector<fs::path> missing;
    // A file that refuses even its attributes (locked, or a link to nothing) is taken by its name.
    std::optional<fs::path> resolved;
    // Asked of Win32, which takes paths of any length; the C runtime's stat stops at 260 characters.
    const auto exists = [](const fs::path& at) {
        return ::GetFileAttributesW(win32_file_path(at).c_str()) != INVALID_FILE_ATTRIBUTES;
    };
    while (!exists(existing) || !(resolved = final_path(existing))) {
        if (!existing.has_relative_path()) return full;
        missing.push_back(existing.filename());
        existing = existing.parent_path();
    }
    for (auto name = missing.rbegin(); name != missing.rend(); ++name) *resolved /= *name;
    return resolved->lexically_normal();
}

bool is_link(const fs::path& path) {
    const DWORD attributes = ::GetFileAttributesW(win32_file_path(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

std::string open_failure_text(const std::string& utf8_path) {
    HANDLE handle = ::CreateFileW(win32_file_path(utf8_path).c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return platform::system_error_text(static_cast<int>(::GetLastError()));
    ::CloseHandle(handle);
    return "无法打开文件";
}

}  // namespace kitbay

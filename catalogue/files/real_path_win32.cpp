#include "catalogue/files/real_path.h"

#include <windows.h>

#include <optional>
#include <system_error>
#include <vector>

#include "catalogue/files/attribute_handle_win32.h"
#include "server/system/last_error_win32.h"
#include "server/system/platform.h"
#include "server/system/wide_text.h"

namespace kitbay {
namespace {

namespace fs = std::filesystem;

// The final path of an existing file or folder, in its plain DOS form;
// nothing when it cannot be opened even to read its attributes.
std::optional<fs::path> final_path(const fs::path& existing) {
    AttributeHandle handle(existing);
    if (!handle.is_open()) return std::nullopt;
    std::wstring text(MAX_PATH, L'\0');
    for (;;) {
        const DWORD size = ::GetFinalPathNameByHandleW(handle.get(), text.data(), static_cast<DWORD>(text.size()),
                                                       FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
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
    std::error_code ec;
    // A file that refuses even its attributes (locked, or a link to nothing) is taken by its name.
    std::optional<fs::path> resolved;
    while (!fs::exists(existing, ec) || !(resolved = final_path(existing))) {
        if (!existing.has_relative_path()) return full;
        missing.push_back(existing.filename());
        existing = existing.parent_path();
    }
    for (auto name = missing.rbegin(); name != missing.rend(); ++name) *resolved /= *name;
    return resolved->lexically_normal();
}

bool is_link(const fs::path& path) {
    const DWORD attributes = ::GetFileAttributesW(path.wstring().c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

std::string open_failure_text(const std::string& utf8_path) {
    HANDLE handle = ::CreateFileW(wide_from_utf8(utf8_path).c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return platform::system_error_text(static_cast<int>(::GetLastError()));
    ::CloseHandle(handle);
    return "无法打开文件";
}

}  // namespace kitbay

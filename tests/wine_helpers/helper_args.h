#pragma once
// Small Windows programs that the desktop tests start under Wine. Arguments
// arrive as UTF-16 and files are written in UTF-8, whatever the code page.
#include <windows.h>
#include <shellapi.h>

#include <string>
#include <vector>

namespace helper {

inline std::vector<std::wstring> arguments() {
    int count = 0;
    wchar_t** list = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    std::vector<std::wstring> args(list, list + count);
    ::LocalFree(list);
    return args;
}

inline std::string utf8(const std::wstring& text) {
    if (text.empty()) return {};
    const int n = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
    return out;
}

// Written to a temporary name, then renamed, so a reader never sees half of it.
inline void write_text(const std::wstring& path, const std::string& text) {
    const std::wstring temporary = path + L".part";
    HANDLE file = ::CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    ::WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    ::CloseHandle(file);
    ::MoveFileExW(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING);
}

// A plain top-level window of the given size and title.
inline HWND make_window(const wchar_t* title, int width, int height) {
    WNDCLASSW window_class{};
    window_class.lpfnWndProc = ::DefWindowProcW;
    window_class.hInstance = ::GetModuleHandleW(nullptr);
    window_class.lpszClassName = L"KitbayTestWindow";
    ::RegisterClassW(&window_class);
    return ::CreateWindowExW(0, L"KitbayTestWindow", title, WS_OVERLAPPEDWINDOW, 100, 100, width, height, nullptr,
                             nullptr, window_class.hInstance, nullptr);
}

// Runs the message loop until `seconds` have passed, calling `tick` every 100 ms.
template <class Tick>
void run_for(HWND window, int seconds, Tick tick) {
    ::SetTimer(window, 1, 100, nullptr);
    const ULONGLONG end = ::GetTickCount64() + static_cast<ULONGLONG>(seconds) * 1000;
    MSG message;
    while (::GetTickCount64() < end && ::GetMessageW(&message, nullptr, 0, 0) > 0) {
        if (message.message == WM_TIMER) tick();
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
}

}  // namespace helper

// Stands in for WeChat: one 400 x 300 window titled 微信, shown normally,
// minimised or hidden. Writes the window's state to a file while it runs, so
// that a test sees it restored and brought forward. Given hang seconds, its
// thread stops answering messages for that long once the state is first
// written, as the thread of a hung program does.
// Usage: WeChat.exe <state file> <normal|minimised|hidden> <seconds> [hang seconds]
// Started without arguments (as the server starts an application), it shows
// its window, writes "started" to the file that KITBAY_TEST_STARTED names
// and ends.
#include "helper_args.h"

int main() {
    const auto args = helper::arguments();
    HWND window = helper::make_window(L"\u5fae\u4fe1", 400, 300);
    if (!window) return 1;
    if (args.size() < 4) {
        ::ShowWindow(window, SW_SHOWNORMAL);
        wchar_t started[1024] = {};
        if (::GetEnvironmentVariableW(L"KITBAY_TEST_STARTED", started, 1024)) helper::write_text(started, "started\n");
        return 0;
    }
    const std::wstring& show = args[2];
    ::ShowWindow(window, show == L"minimised" ? SW_SHOWMINIMIZED : show == L"hidden" ? SW_HIDE : SW_SHOWNORMAL);
    std::string last;
    auto write_state = [&] {
        const std::string state = std::string("visible=") + (::IsWindowVisible(window) ? "1" : "0") +
                                  " iconic=" + (::IsIconic(window) ? "1" : "0") +
                                  " foreground=" + (::GetForegroundWindow() == window ? "1" : "0") + "\n";
        if (state != last) helper::write_text(args[1], state);
        last = state;
    };
    write_state();
    if (args.size() > 4) ::Sleep(static_cast<DWORD>(std::stoi(args[4])) * 1000);
    helper::run_for(window, std::stoi(args[3]), write_state);
    return 0;
}

// Stands in for WeChat: one 400 x 300 window titled 微信, shown normally,
// minimised or hidden. Writes the window's state to a file while it runs, so
// that a test sees it restored and brought forward.
// Usage: WeChat.exe <state file> <normal|minimised|hidden> <seconds>
#include "helper_args.h"

int main() {
    const auto args = helper::arguments();
    if (args.size() < 4) return 2;
    HWND window = helper::make_window(L"\u5fae\u4fe1", 400, 300);
    if (!window) return 1;
    const std::wstring& show = args[2];
    ::ShowWindow(window, show == L"minimised" ? SW_SHOWMINIMIZED : show == L"hidden" ? SW_HIDE : SW_SHOWNORMAL);
    std::string last;
    helper::run_for(window, std::stoi(args[3]), [&] {
        const std::string state = std::string("visible=") + (::IsWindowVisible(window) ? "1" : "0") +
                                  " iconic=" + (::IsIconic(window) ? "1" : "0") +
                                  " foreground=" + (::GetForegroundWindow() == window ? "1" : "0") + "\n";
        if (state != last) helper::write_text(args[1], state);
        last = state;
    });
    return 0;
}

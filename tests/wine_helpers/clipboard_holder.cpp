// Holds the clipboard open with its own window (two OpenClipboard(NULL) calls
// both succeed under Wine), or, given a text, leaves that text on the
// clipboard, its window the clipboard's owner. Writes "ready" to a file once
// done, then runs on. Given hang seconds, its thread then answers no
// messages for that long (the owner told that the clipboard is emptied
// included), as the thread of a hung program does.
// Usage: clipboard_holder.exe <ready file> <seconds> [text [hang seconds]]
#include "helper_args.h"

int main() {
    const auto args = helper::arguments();
    if (args.size() < 3) return 2;
    HWND window = helper::make_window(L"holder", 200, 200);
    if (!window || !::OpenClipboard(window)) return 1;
    if (args.size() > 3) {
        ::EmptyClipboard();
        const std::wstring& text = args[3];
        HGLOBAL memory = ::GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * sizeof(wchar_t));
        auto* address = static_cast<wchar_t*>(::GlobalLock(memory));
        text.copy(address, text.size());
        address[text.size()] = L'\0';
        ::GlobalUnlock(memory);
        ::SetClipboardData(CF_UNICODETEXT, memory);
        ::CloseClipboard();
    }
    helper::write_text(args[1], "ready\n");
    if (args.size() > 4) ::Sleep(static_cast<DWORD>(std::stoi(args[4])) * 1000);
    helper::run_for(window, std::stoi(args[2]), [] {});
    return 0;
}

// Reads the clipboard's file drop back with DragQueryFileW and writes, one a
// line: the number of files, whether text is also on the clipboard, then each path.
// Usage: clipboard_reader.exe <output file>
#include "helper_args.h"

int main() {
    const auto args = helper::arguments();
    if (args.size() < 2) return 2;
    std::string out;
    if (!::OpenClipboard(nullptr)) {
        helper::write_text(args[1], "cannot open\n");
        return 1;
    }
    HANDLE drop = ::GetClipboardData(CF_HDROP);
    const bool text = ::IsClipboardFormatAvailable(CF_UNICODETEXT) != 0;
    const UINT count = drop ? ::DragQueryFileW(static_cast<HDROP>(drop), 0xFFFFFFFF, nullptr, 0) : 0;
    out += std::to_string(count) + "\n" + (text ? "text" : "no text") + "\n";
    for (UINT i = 0; i < count; ++i) {
        const UINT length = ::DragQueryFileW(static_cast<HDROP>(drop), i, nullptr, 0);
        std::wstring name(length + 1, L'\0');
        ::DragQueryFileW(static_cast<HDROP>(drop), i, name.data(), length + 1);
        name.resize(length);
        out += helper::utf8(name) + "\n";
    }
    ::CloseClipboard();
    helper::write_text(args[1], out);
    return 0;
}

#pragma once
// One file (or folder) on the clipboard as a file drop (CF_HDROP), so that
// pasting into Explorer or a chat pastes the file itself.
#include <string>
#include <string_view>

#include "desktop/desktop_calls.h"

namespace kitbay {

// The block handed to the clipboard: a DROPFILES header (file list at offset
// 20, wide names) and the path in UTF-16LE, ended by two NUL characters:
// 24 + 2 x (UTF-16 units of the path) bytes. The path goes in exactly as given.
std::string file_drop_block(std::string_view utf8_path);

struct DesktopResult {
    bool success = false;
    std::string message;
};

// Puts the path on the clipboard as the only content. Never throws: every
// failure is a result with success false. Memory allocated on the way is
// freed unless the clipboard took it, and a clipboard opened is closed.
DesktopResult copy_file_to_clipboard(DesktopCalls& calls, const std::string& path);

}  // namespace kitbay

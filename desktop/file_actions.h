#pragma once
// Actions on one file of the server for the administrator at its desktop:
// open it as a double-click would, copy it into a folder, show it in Explorer.
#include <string>

#include "desktop/desktop_calls.h"
#include "desktop/file_drop.h"
#include "desktop/record_refusal.h"

namespace kitbay {

// The file handed to the shell's default action (never to a command shell).
DesktopResult install_file(DesktopCalls& calls, const std::string& path);

struct TransferResult {
    bool success = false;
    std::string message;
    std::string destination;  // on success
};

// The source copied into the folder (created with its parents when missing)
// under its own name, replacing a file there. A record as the source, the
// folder or the file replaced is refused before anything is made or copied.
TransferResult transfer_file(DesktopCalls& calls, const std::string& source_path, const std::string& target_dir,
                             const RecordRefusal& record_refusal);

// The command line that starts Explorer with the path selected. The path is
// always one quoted argument, so nothing in it (a comma, a leading slash)
// reads as an Explorer switch.
std::string explorer_select_command(const std::string& path);

// Explorer opened on the file's folder with the file selected.
DesktopResult open_in_explorer(DesktopCalls& calls, const std::string& path);

// The text for a shell's refusal (a ShellExecuteW result of 32 or less).
std::string shell_refusal_text(std::intptr_t result);

}  // namespace kitbay

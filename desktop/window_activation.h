#pragma once
// Bringing a messaging application forward: its best window restored and
// raised, or its executable started when it has no suitable window.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "desktop/desktop_calls.h"

namespace kitbay {

struct WindowCandidate {
    Handle window = 0;
    std::string title;
    std::size_t title_length = 0;  // code points
    std::int32_t width = 0;
    std::int32_t height = 0;
    bool visible = false;
    bool minimised = false;
    bool main_window = false;  // the title holds "微信"
};

// The titled top-level windows of those processes that are at least 300 x 300
// pixels or minimised (hidden ones included), in enumeration order.
std::vector<WindowCandidate> collect_windows_by_pids(DesktopCalls& calls, const std::vector<std::uint32_t>& pids);

// The window to bring forward: among the main windows if there are any, else
// among all, the longest title; the first enumerated wins a tie. Nothing when
// there are no candidates.
std::optional<Handle> choose_window(const std::vector<WindowCandidate>& candidates);

// Restores, shows and raises the window and asks for the foreground with the
// input of the foreground window's thread attached. Whether the window has
// the foreground afterwards; when not, its taskbar button is set flashing.
bool activate_window(DesktopCalls& calls, Handle window);

// The process names that an application key stands for: wechat, qq and
// landrop have their own; any other text stands for itself.
std::vector<std::string> process_names_of(const std::string& app_name);

// Whether app_name is one of wechat, qq, landrop (exact, case-sensitive).
bool is_application_key(const std::string& app_name);

// The executable of a known application; nothing for any other name.
std::optional<std::string> find_application(DesktopCalls& calls, const std::string& app_name);

struct AppActivation {
    // A running window was brought forward, or the executable was started.
    bool found = false;
    // The window stayed behind another one: its taskbar button flashes.
    bool flashing = false;
};

// A running window of the application brought forward, or else the existing
// executable started.
AppActivation bring_app_forward(DesktopCalls& calls, const std::string& app_name,
                                const std::optional<std::string>& exe_path);

// Whether bring_app_forward found the application.
bool activate_app(DesktopCalls& calls, const std::string& app_name, const std::optional<std::string>& exe_path);

// The name on the application's taskbar button: 微信, QQ, LANDrop; any other text as it is.
std::string application_display_name(const std::string& app_name);

}  // namespace kitbay

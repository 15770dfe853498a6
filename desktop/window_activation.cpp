/*
 * Brings an application forward: its processes are found by name, their titled windows collected,
 * one chosen and the foreground requested for it. bring_app_forward runs this path and turns to
 * the executable only when no candidate window is left. The application keys are compared
 * separately in four functions, for process names, validity, location and display name, so a new
 * key has to be added to each.
 */
#include "desktop/window_activation.h"

#include <algorithm>
#include <exception>
#include <set>

#include "desktop/app_locator.h"
#include "desktop/desktop_path.h"
#include "server/text/unicode_text.h"

namespace kitbay {
namespace {

constexpr std::int32_t min_window_side = 300;
constexpr const char* wechat_title = "微信";
// 10 polls of 50 ms bound the wait at about half a second.
constexpr int shown_polls = 10;
constexpr unsigned shown_poll_ms = 50;

}  // namespace

std::vector<WindowCandidate> collect_windows_by_pids(DesktopCalls& calls, const std::vector<std::uint32_t>& pids) {
    const std::set<std::uint32_t> wanted(pids.begin(), pids.end());
    std::vector<WindowCandidate> candidates;
    // The callback returns true on every path, because false would end the walk before later
    // windows were seen.
    calls.enum_windows([&](Handle window) {
        if (!wanted.count(calls.window_process_id(window))) return true;
        WindowCandidate candidate;
        candidate.window = window;
        candidate.title = calls.window_text(window);
        if (candidate.title.empty()) return true;
        const WindowRect rect = calls.window_rect(window);
        candidate.width = rect.right - rect.left;
        candidate.height = rect.bottom - rect.top;
        candidate.visible = calls.is_window_visible(window);
        candidate.minimised = calls.is_iconic(window);
        // WeChat in the notification area keeps its windows hidden: visibility does not count.
        const bool large = candidate.width >= min_window_side && candidate.height >= min_window_side;
        // A minimised window is exempt because its rectangle does not show its restored size. A
        // 280 x 600 window is dropped unless it is minimised.
        if (!large && !candidate.minimised) return true;
        candidate.title_length = count_code_points(candidate.title);
        candidate.main_window = candidate.title.find(wechat_title) != std::string::npos;
        candidates.push_back(std::move(candidate));
        return true;
    });
    return candidates;
}

std::optional<Handle> choose_window(const std::vector<WindowCandidate>& candidates) {
    // Points into the caller's vector, which stays unchanged during the call; only the handle is
    // returned.
    std::vector<const WindowCandidate*> pool;
    for (const auto& candidate : candidates)
        if (candidate.main_window) pool.push_back(&candidate);
    if (pool.empty())
        for (const auto& candidate : candidates) pool.push_back(&candidate);
    if (pool.empty()) return std::nullopt;
    // The stable sort keeps enumeration order among equals: with title lengths 4, 9 and 9 the
    // second window wins.
    std::stable_sort(pool.begin(), pool.end(), [](const WindowCandidate* a, const WindowCandidate* b) {
        return a->title_length > b->title_length;
    });
    return pool.front()->window;
}

bool activate_window(DesktopCalls& calls, Handle window) {
    // The window's changes are posted to its thread, which may hang: the
    // visibility asked next may still be the old one (a second, harmless SW_SHOW).
    if (calls.is_iconic(window)) calls.show_window(window, sw_restore);
    // A minimised window usually counts as visible, so restoring and showing are tested
    // separately.
    if (!calls.is_window_visible(window)) calls.show_window(window, sw_show);
    calls.raise_window(window);
    // Windows gives the foreground to a shown window only: the posted
    // changes are awaited a short while (a hung program never carries them out).
    for (int i = 0; i < shown_polls && (calls.is_iconic(window) || !calls.is_window_visible(window)); ++i)
        calls.sleep_ms(shown_poll_ms);
    const std::uint32_t own_thread = calls.current_thread_id();
    // The foreground lock grants the foreground only to the thread that has
    // the input, the browser's that was just clicked: borrow its input for the one call.
    const Handle foreground = calls.get_foreground_window();
    // There may be no foreground window; 0 then means that there is no thread to attach to.
    const std::uint32_t foreground_thread = foreground ? calls.window_thread_id(foreground) : 0;
    // A thread cannot be attached to itself, so the step is skipped when the foreground is already
    // its own.
    const bool attach = foreground_thread != 0 && foreground_thread != own_thread;
    if (attach) calls.attach_thread_input(own_thread, foreground_thread, true);
    calls.set_foreground_window(window);
    // Undone right after the request, so the two threads share input no longer than needed.
    if (attach) calls.attach_thread_input(own_thread, foreground_thread, false);
    // The request may be refused, so the outcome is read back from the system.
    if (calls.get_foreground_window() == window) return true;
    calls.flash_window(window);
    return false;
}

std::vector<std::string> process_names_of(const std::string& app_name) {
    if (app_name == "wechat") return {"weixin", "wechat"};
    if (app_name == "qq") return {"qq"};
    if (app_name == "landrop") return {"landrop"};
    return {app_name};
}

bool is_application_key(const std::string& app_name) {
    return app_name == "wechat" || app_name == "qq" || app_name == "landrop";
}

std::optional<std::string> find_application(DesktopCalls& calls, const std::string& app_name) {
    if (app_name == "wechat") return find_wechat(calls);
    if (app_name == "qq") return find_qq(calls);
    if (app_name == "landrop") return find_landrop(calls);
    return std::nullopt;
}

AppActivation bring_app_forward(DesktopCalls& calls, const std::string& app_name,
                                const std::optional<std::string>& exe_path) {
    const std::vector<std::uint32_t> pids = process_ids_by_name(calls, process_names_of(app_name));
    if (!pids.empty()) {
        // A window that was chosen settles the result: found even if it stayed behind, and the
        // executable is not started a second time.
        if (auto window = choose_window(collect_windows_by_pids(calls, pids)))
            return {true, !activate_window(calls, *window)};
    }
    // Without an existing executable both flags stay false.
    if (!exe_path || exe_path->empty() || !calls.path_exists(*exe_path)) return {};
    try {
        const std::string folder = folder_part(*exe_path, calls.path_style());
        const auto directory = folder.empty() ? std::nullopt : std::optional<std::string>(folder);
        // Results up to 32 are errors: 31, for no associated application, gives found = false. The
        // application's own folder is its working directory, or none is passed when the path has
        // no folder part.
        return {calls.shell_execute(std::string("open"), *exe_path, directory) > 32, false};
    } catch (const std::exception&) {
        // A start that throws is reported as not found instead of reaching the caller.
        return {};
    }
}

bool activate_app(DesktopCalls& calls, const std::string& app_name, const std::optional<std::string>& exe_path) {
    return bring_app_forward(calls, app_name, exe_path).found;
}

std::string application_display_name(const std::string& app_name) {
    if (app_name == "wechat") return "微信";
    if (app_name == "qq") return "QQ";
    if (app_name == "landrop") return "LANDrop";
    return app_name;
}

}  // namespace kitbay

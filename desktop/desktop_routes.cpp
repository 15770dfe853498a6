/*
 * Turns the page's desktop requests into calls on the desktop actions and their results into JSON
 * answers. A handler checks the Desktop and reads the fields it needs first, then returns a
 * deferred job: on the desktop thread for the shell, clipboard, windows and drives, on the
 * server's workers for copies. Jobs run after the handler has returned, so they hold the request's
 * fields by value, while the Desktop is held by reference and has to outlive them.
 */
#include <algorithm>
#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <stdexcept>

#include "desktop/app_locator.h"
#include "desktop/file_actions.h"
#include "desktop/file_drop.h"
#include "desktop/optical_drives.h"
#include "desktop/routes.h"
#include "desktop/window_activation.h"
#include "server/http/body_fields.h"
#include "server/http/json_body.h"
#include "server/http/responses.h"
#include "server/system/error_text.h"

namespace kitbay {
namespace {

// Handlers call this before they queue a job, so a Desktop without calls fails at once and the job
// can use the reference without testing it again.
DesktopCalls& calls_of(Desktop& desktop) {
    if (!desktop.calls) throw std::logic_error("desktop calls not set");
    return *desktop.calls;
}

const RecordRefusal& record_refusal_of(const Desktop& desktop) {
    if (!desktop.record_refusal) throw std::logic_error("desktop record check not set");
    return desktop.record_refusal;
}

// A text field that the route tests for emptiness: "" when it counts as empty
// (missing, null, false, 0, [], {}), the text itself, or a failure for any
// other value.
std::string path_field(const ordered_json& body, const std::string& name) {
    if (field_is_empty(body, name)) return {};
    return text_field(body, name);
}

// The message is dropped on success; a route whose success has something to say builds its answer
// with message_answer instead.
Response result_answer(const DesktopResult& result) {
    if (!result.success) return message_answer(false, result.message);
    ordered_json data;
    data["success"] = true;
    return json_resp(data);
}

std::vector<std::string> path_list_field(const ordered_json& body, const std::string& name) {
    const ordered_json* value = body_member(body, name);
    std::vector<std::string> paths;
    // A missing or null list counts as empty, while a single element that is not a string refuses
    // the whole list, so a caller never works on part of it.
    if (!value || value->is_null()) return paths;
    if (!value->is_array()) throw std::invalid_argument("字段 " + name + " 必须是路径列表");
    for (const ordered_json& path : *value) {
        if (!path.is_string()) throw std::invalid_argument("字段 " + name + " 必须是路径列表");
        paths.push_back(path.get<std::string>());
    }
    return paths;
}

std::int64_t whole_number_field(const ordered_json& body, const std::string& name, std::int64_t fallback) {
    const ordered_json* value = body_member(body, name);
    if (!value) return fallback;
    // Only a missing field takes the fallback; a value such as 1.5 or "1" throws.
    if (!value->is_number_integer()) throw std::invalid_argument("字段 " + name + " 必须是整数");
    // Converted directly, a number above INT64_MAX would turn negative: 18446744073709551615 would
    // become -1. The clamp keeps it a large positive index, and smaller numbers pass unchanged.
    if (value->is_number_unsigned())  // beyond every drive, whatever its size
        return static_cast<std::int64_t>(std::min<std::uint64_t>(value->get<std::uint64_t>(), INT64_MAX));
    return value->get<std::int64_t>();
}

// The rest of the request on the desktop thread: whatever it calls may wait
// for a person (a consent prompt) or a program, and the service thread never does.
Response on_desktop_thread(Desktop& desktop, std::function<Response()> work) {
    // The stopping flag is not handed on, so work that has begun runs to its end.
    DeferredResponse deferred{[work = std::move(work)](const std::atomic<bool>&) { return work(); }};
    // Setting runs_on is what sends the job to the desktop thread; on_workers leaves it unset.
    deferred.runs_on = [thread = &desktop.thread](std::function<void()> job) { thread->post(std::move(job)); };
    return deferred;
}

// On the server's workers: copies of any size, and the checks of the disk before them.
Response on_workers(std::function<Response()> work) {
    return DeferredResponse{[work = std::move(work)](const std::atomic<bool>&) { return work(); }};
}

Response transfer_answer(const TransferResult& result) {
    if (!result.success) return message_answer(false, result.message);
    ordered_json data;
    data["success"] = true;
    data["message"] = result.message;
    data["path"] = result.destination;
    return json_resp(data);
}

// A missing window is tested for first, then one that was left flashing, and what remains was
// brought forward. Only the flashing text uses the display name; the other two repeat the name the
// request sent.
std::string forward_message(const std::string& app_name, const AppActivation& activation) {
    if (!activation.found) return "已复制文件，未找到 " + app_name + "，请手动打开后粘贴";
    // Windows kept the window behind: the user has to click its flashing button.
    if (activation.flashing) return "已复制文件，请点击任务栏上的" + application_display_name(app_name) + "后粘贴";
    return "已复制文件并打开 " + app_name + "，请在聊天窗口粘贴";
}

}  // namespace

Response api_install_file(Desktop& desktop, RequestContext& ctx) {
    DesktopCalls& calls = calls_of(desktop);
    // An empty path is not refused here but passed on, and install_file's result decides the
    // answer.
    std::string path = path_field(read_json_body(ctx), "filepath");
    return on_desktop_thread(desktop, [&calls, path] { return Response(result_answer(install_file(calls, path))); });
}

Response api_transfer_file(Desktop& desktop, RequestContext& ctx) {
    std::string source_path;
    std::string target_dir;
    // Failures while reading the request are answered here under the transfer's own prefix. The
    // job runs after this block has been left, so an exception from transfer_file is not caught by
    // it.
    try {
        const ordered_json& body = read_json_body(ctx);
        source_path = path_field(body, "source_path");
        target_dir = path_field(body, "target_dir");
        // These two calls are made only for the exception they throw when something is not set;
        // the job below then uses both members directly.
        calls_of(desktop);
        record_refusal_of(desktop);
    } catch (const std::exception& error) {
        return message_answer(false, "转存失败：" + error_text(error));
    }
    return on_workers([&desktop, source_path, target_dir] {
        return transfer_answer(transfer_file(*desktop.calls, source_path, target_dir, desktop.record_refusal));
    });
}

Response api_open_in_explorer(Desktop& desktop, RequestContext& ctx) {
    DesktopCalls& calls = calls_of(desktop);
    std::string path = path_field(read_json_body(ctx), "filepath");
    return on_desktop_thread(desktop, [&calls, path] { return Response(result_answer(open_in_explorer(calls, path))); });
}

Response api_copy_file(Desktop& desktop, RequestContext& ctx) {
    DesktopCalls& calls = calls_of(desktop);
    std::string path = path_field(read_json_body(ctx), "filepath");
    return on_desktop_thread(desktop, [&calls, path] {
        // The clipboard's message goes to the page for success and failure alike.
        const DesktopResult result = copy_file_to_clipboard(calls, path);
        return Response(message_answer(result.success, result.message));
    });
}

Response api_forward_to_app(Desktop& desktop, RequestContext& ctx) {
    DesktopCalls& calls = calls_of(desktop);
    const ordered_json& body = read_json_body(ctx);
    std::string path = path_field(body, "filepath");
    // Read before the clipboard is touched; a field of the wrong type still
    // ends the request after the file went on the clipboard, as it always did.
    std::optional<std::string> app_name;
    // Carries the exception from this handler to the desktop thread, where it is thrown again once
    // the copy has succeeded.
    std::exception_ptr app_name_error;
    try {
        app_name = path_field(body, "app_name");
    } catch (...) {
        app_name_error = std::current_exception();
    }
    return on_desktop_thread(desktop, [&calls, path, app_name, app_name_error]() -> Response {
        const DesktopResult copied = copy_file_to_clipboard(calls, path);
        // A failed copy is answered first, and an error held from app_name is then dropped.
        if (!copied.success) return message_answer(false, copied.message);
        // Past this line app_name holds a value: it stays unset only when reading it threw.
        if (app_name_error) std::rethrow_exception(app_name_error);

        ordered_json data;
        data["success"] = true;
        // A name that is not a known key still counts as a success, since the file is on the
        // clipboard; no program is searched for.
        if (!is_application_key(*app_name)) {
            data["appFound"] = false;
            data["message"] = "已复制文件，请手动打开 " + *app_name + " 后粘贴";
            return json_resp(data);
        }
        // find_application may come back with no path. bring_app_forward is called all the same,
        // and its found flag decides what the page is told.
        const AppActivation activation = bring_app_forward(calls, *app_name, find_application(calls, *app_name));
        data["appFound"] = activation.found;
        data["message"] = forward_message(*app_name, activation);
        return json_resp(data);
    });
}

Response api_launch_app(Desktop& desktop, RequestContext& ctx) {
    DesktopCalls& calls = calls_of(desktop);
    const ordered_json& body = read_json_body(ctx);
    std::string app_name = path_field(body, "app_name");
    std::string custom_path = path_field(body, "custom_path");
    return on_desktop_thread(desktop, [&calls, app_name, custom_path]() -> Response {
        std::optional<std::string> exe_path;
        // The given path wins over the search whenever it exists, even for a name that is not a
        // known key. One that does not exist is passed over silently. The check is made inside the
        // job, so a slow disk does not hold the service thread.
        if (!custom_path.empty() && calls.path_exists(custom_path))
            exe_path = custom_path;
        else
            exe_path = find_application(calls, app_name);

        ordered_json data;
        // success says only that the request was handled; launched tells whether the program was
        // opened.
        data["success"] = true;
        // Only an unknown name without a path stops here. A known key goes on to activate_app even
        // when no path was found.
        if (!exe_path && !is_application_key(app_name)) {
            data["launched"] = false;
            data["message"] = "未找到 " + app_name + " 程序路径，请手动打开";
            return json_resp(data);
        }
        const bool launched = activate_app(calls, app_name, exe_path);
        data["launched"] = launched;
        if (launched) {
            // Empty when activate_app succeeded without a path having been found.
            data["exe_path"] = exe_path.value_or("");
            data["message"] = "已打开 " + app_name;
        } else {
            data["message"] = "未找到 " + app_name + "，请手动打开";
        }
        return json_resp(data);
    });
}

Response api_detect_optical_drives(Desktop& desktop, RequestContext&) {
    DesktopCalls& calls = calls_of(desktop);
    return on_desktop_thread(desktop, [&calls]() -> Response {
        ordered_json data;
        // Set whatever the search finds, so finding no drive is not reported as a failure.
        data["success"] = true;
        data["drives"] = optical_drive_records(calls);
        return json_resp(data);
    });
}

Response api_burn_files(Desktop& desktop, RequestContext& ctx) {
    DesktopCalls& calls = calls_of(desktop);
    const RecordRefusal& record_refusal = record_refusal_of(desktop);
    const ordered_json& body = read_json_body(ctx);
    // The fields are read before the first job is queued, so one of the wrong type ends the
    // request with no file or drive touched.
    std::vector<std::string> file_paths = path_list_field(body, "file_paths");
    const std::int64_t drive_idx = whole_number_field(body, "drive_idx", 0);
    // Read for its type alone: speed, eject, verify and the label are the
    // page's, the burn itself is left to Windows.
    text_field(body, "label", "SOFTWARE");
    // On the workers, the records looked for and the files staged; on the
    // desktop thread, the drives asked for and the chosen one opened.
    return on_workers([&desktop, &calls, &record_refusal, file_paths, drive_idx]() -> Response {
        // A record among the files is refused before a drive is asked for or anything staged.
        for (const std::string& path : file_paths)
            if (calls.path_exists(path))
                if (std::string refusal = record_refusal(path); !refusal.empty()) return message_answer(false, refusal);
        // Each stage returns the next as its response, so the request passes from a worker to the
        // desktop thread and through both once more, without one thread blocking on the other.
        return on_desktop_thread(desktop, [&desktop, &calls, file_paths, drive_idx]() -> Response {
            // The drive is settled before staging, so a request with no usable drive stages
            // nothing. The later stages carry the letter rather than the index, and a drive list
            // that changes meanwhile cannot shift the choice.
            const char letter = chosen_drive(optical_drive_letters(calls), drive_idx);
            if (letter == 0) return message_answer(false, "未找到可用的光驱");
            return on_workers([&desktop, &calls, file_paths, letter]() -> Response {
                // When staging fails the drive is not opened.
                if (!stage_burn_files(calls, file_paths)) return message_answer(false, "启动刻录失败");
                return on_desktop_thread(desktop, [&calls, letter]() -> Response {
                    if (open_drive_for_burn(calls, letter)) return message_answer(true, "已启动刻录向导");
                    return message_answer(false, "启动刻录失败");
                });
            });
        });
    });
}

}  // namespace kitbay

#include <algorithm>
#include <cstdint>
#include <exception>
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

StringResponse result_answer(const DesktopResult& result) {
    if (!result.success) return message_answer(false, result.message);
    ordered_json data;
    data["success"] = true;
    return json_resp(data);
}

std::vector<std::string> path_list_field(const ordered_json& body, const std::string& name) {
    const ordered_json* value = body_member(body, name);
    std::vector<std::string> paths;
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
    if (!value->is_number_integer()) throw std::invalid_argument("字段 " + name + " 必须是整数");
    if (value->is_number_unsigned())  // beyond every drive, whatever its size
        return static_cast<std::int64_t>(std::min<std::uint64_t>(value->get<std::uint64_t>(), INT64_MAX));
    return value->get<std::int64_t>();
}

}  // namespace

Response api_install_file(Desktop& desktop, RequestContext& ctx) {
    const ordered_json& body = read_json_body(ctx);
    return result_answer(install_file(calls_of(desktop), path_field(body, "filepath")));
}

Response api_transfer_file(Desktop& desktop, RequestContext& ctx) {
    TransferResult result;
    try {
        const ordered_json& body = read_json_body(ctx);
        const std::string source_path = path_field(body, "source_path");
        const std::string target_dir = path_field(body, "target_dir");
        result = transfer_file(calls_of(desktop), source_path, target_dir, record_refusal_of(desktop));
    } catch (const std::exception& error) {
        return message_answer(false, "转存失败：" + error_text(error));
    }
    if (!result.success) return message_answer(false, result.message);
    ordered_json data;
    data["success"] = true;
    data["message"] = result.message;
    data["path"] = result.destination;
    return json_resp(data);
}

Response api_open_in_explorer(Desktop& desktop, RequestContext& ctx) {
    const ordered_json& body = read_json_body(ctx);
    return result_answer(open_in_explorer(calls_of(desktop), path_field(body, "filepath")));
}

Response api_copy_file(Desktop& desktop, RequestContext& ctx) {
    const ordered_json& body = read_json_body(ctx);
    const DesktopResult result = copy_file_to_clipboard(calls_of(desktop), path_field(body, "filepath"));
    return message_answer(result.success, result.message);
}

Response api_forward_to_app(Desktop& desktop, RequestContext& ctx) {
    DesktopCalls& calls = calls_of(desktop);
    const ordered_json& body = read_json_body(ctx);
    const DesktopResult copied = copy_file_to_clipboard(calls, path_field(body, "filepath"));
    if (!copied.success) return message_answer(false, copied.message);

    const std::string app_name = path_field(body, "app_name");
    ordered_json data;
    data["success"] = true;
    if (!is_application_key(app_name)) {
        data["appFound"] = false;
        data["message"] = "已复制文件，请手动打开 " + app_name + " 后粘贴";
        return json_resp(data);
    }
    const bool found = activate_app(calls, app_name, find_application(calls, app_name));
    data["appFound"] = found;
    data["message"] = found ? "已复制文件并打开 " + app_name + "，请在聊天窗口粘贴"
                            : "已复制文件，未找到 " + app_name + "，请手动打开后粘贴";
    return json_resp(data);
}

Response api_launch_app(Desktop& desktop, RequestContext& ctx) {
    DesktopCalls& calls = calls_of(desktop);
    const ordered_json& body = read_json_body(ctx);
    const std::string app_name = path_field(body, "app_name");
    const std::string custom_path = path_field(body, "custom_path");

    std::optional<std::string> exe_path;
    if (!custom_path.empty() && calls.path_exists(custom_path))
        exe_path = custom_path;
    else
        exe_path = find_application(calls, app_name);

    ordered_json data;
    data["success"] = true;
    if (!exe_path && !is_application_key(app_name)) {
        data["launched"] = false;
        data["message"] = "未找到 " + app_name + " 程序路径，请手动打开";
        return json_resp(data);
    }
    const bool launched = activate_app(calls, app_name, exe_path);
    data["launched"] = launched;
    if (launched) {
        data["exe_path"] = exe_path.value_or("");
        data["message"] = "已打开 " + app_name;
    } else {
        data["message"] = "未找到 " + app_name + "，请手动打开";
    }
    return json_resp(data);
}

Response api_detect_optical_drives(Desktop& desktop, RequestContext&) {
    ordered_json data;
    data["success"] = true;
    data["drives"] = optical_drive_records(calls_of(desktop));
    return json_resp(data);
}

Response api_burn_files(Desktop& desktop, RequestContext& ctx) {
    DesktopCalls& calls = calls_of(desktop);
    const ordered_json& body = read_json_body(ctx);
    const std::vector<std::string> file_paths = path_list_field(body, "file_paths");
    const std::int64_t drive_idx = whole_number_field(body, "drive_idx", 0);
    // speed, eject and verify are the page's: the burn itself is left to Windows.
    const std::string label = text_field(body, "label", "SOFTWARE");
    // A record among the files is refused before a drive is asked for or anything staged.
    for (const std::string& path : file_paths)
        if (calls.path_exists(path))
            if (std::string refusal = record_refusal_of(desktop)(path); !refusal.empty())
                return message_answer(false, refusal);

    const char letter = chosen_drive(optical_drive_letters(calls), drive_idx);
    if (letter == 0) return message_answer(false, "未找到可用的光驱");
    if (trigger_burn_wizard(calls, letter, file_paths, label)) return message_answer(true, "已启动刻录向导");
    return message_answer(false, "启动刻录失败");
}

}  // namespace kitbay

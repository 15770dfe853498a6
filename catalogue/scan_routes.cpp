#include "catalogue/routes.h"

#include "catalogue/files/folder_browser.h"
#include "catalogue/files/folder_listing.h"
#include "catalogue/files/folder_scan.h"
#include "catalogue/files/path_probe.h"
#include "catalogue/installer/installer_details.h"
#include "catalogue/installer/installer_facts.h"
#include "server/http/body_fields.h"
#include "server/http/json_body.h"
#include "server/http/responses.h"

namespace kitbay {
namespace {

const std::string missing_folder = "文件夹不存在";
const std::string file_not_folder = "这是一个文件，请填写要扫描的文件夹";

Response browse(RequestContext& ctx, BrowseKind kind) {
    const std::string current = text_unless_empty(read_json_body(ctx), "current");
    ordered_json data;
    data["success"] = true;
    if (current.empty()) {
        data["drives"] = drive_items();
    } else {
        data["items"] = folder_items(current, kind);
    }
    data["current"] = current;
    return json_resp(data);
}

}  // namespace

Response api_scan_folder(Catalogue& catalogue, RequestContext& ctx) {
    const ordered_json& body = read_json_body(ctx);
    const std::string folder_path = text_unless_empty(body, "folder_path");
    if (folder_path.empty()) return message_answer(false, missing_folder);
    // The page asks to be told of a file, which would scan as no installers at all.
    const bool expect_folder = !field_is_empty(body, "expect_folder");
    // A whole drive may take minutes: the walk gets only its own copy of the path.
    // A client that gives up (the page's 取消) ends the walk with it.
    return DeferredResponse{[folder_path, expect_folder, read = catalogue.read_details,
                             list = catalogue.scan_listing](const std::atomic<bool>& stopping) -> Response {
        if (!path_exists(folder_path)) return message_answer(false, missing_folder);
        if (expect_folder && probe_path(folder_path).regular_file) return message_answer(false, file_not_folder);
        // Written a file at a time: a value of a whole drive's results would
        // hold several times the memory of their text.
        std::string answer = R"({"success": true, "files": [)";
        bool first = true;
        for (const ScanResult& result : scan_installers(folder_path, stopping, native_path_style(), list)) {
            ordered_json file = scan_result_json(result);
            // What a program or package says of itself lets the page prefill
            // the entry before the administrator saves it.
            if (!stopping) {
                ordered_json facts = detail_members(read(result.path));
                if (!facts.empty()) file["facts"] = std::move(facts);
            }
            // The page files each result under the first of them, when asked to.
            file["folders"] = result.folders;
            if (!first) answer += ", ";
            first = false;
            answer += single_line_text(file);
        }
        answer += "]}";
        return json_text_resp(std::move(answer));
    }, /*ends_with_client=*/true};
}

Response api_select_folder(RequestContext& ctx) { return browse(ctx, BrowseKind::everything); }

Response api_select_installer_file(RequestContext& ctx) { return browse(ctx, BrowseKind::installers); }

// The route's guard has already required an administrator, then a local request.
Response api_change_data_dir(RequestContext& ctx) { return api_select_folder(ctx); }

}  // namespace kitbay

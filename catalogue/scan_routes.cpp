#include "catalogue/routes.h"

#include "catalogue/files/folder_browser.h"
#include "catalogue/files/folder_listing.h"
#include "catalogue/files/folder_scan.h"
#include "catalogue/installer/installer_details.h"
#include "catalogue/installer/installer_facts.h"
#include "server/http/body_fields.h"
#include "server/http/json_body.h"
#include "server/http/responses.h"

namespace kitbay {
namespace {

const std::string missing_folder = "文件夹不存在";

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
    const std::string folder_path = text_unless_empty(read_json_body(ctx), "folder_path");
    if (folder_path.empty()) return message_answer(false, missing_folder);
    // A whole drive may take minutes: the walk gets only its own copy of the path.
    return DeferredResponse{[folder_path, read = catalogue.read_details](const std::atomic<bool>& stopping) -> Response {
        if (!path_exists(folder_path)) return message_answer(false, missing_folder);
        // Written a file at a time: a value of a whole drive's results would
        // hold several times the memory of their text.
        std::string answer = R"({"success": true, "files": [)";
        bool first = true;
        for (const ScanResult& result : scan_installers(folder_path, stopping)) {
            ordered_json file = scan_result_json(result);
            // What a program or package says of itself lets the page prefill
            // the entry before the administrator saves it.
            if (!stopping) {
                ordered_json facts = detail_members(read(result.path));
                if (!facts.empty()) file["facts"] = std::move(facts);
            }
            if (!first) answer += ", ";
            first = false;
            answer += single_line_text(file);
        }
        answer += "]}";
        return json_text_resp(std::move(answer));
    }};
}

Response api_select_folder(RequestContext& ctx) { return browse(ctx, BrowseKind::everything); }

Response api_select_installer_file(RequestContext& ctx) { return browse(ctx, BrowseKind::installers); }

// The route's guard has already required an administrator, then a local request.
Response api_change_data_dir(RequestContext& ctx) { return api_select_folder(ctx); }

}  // namespace kitbay

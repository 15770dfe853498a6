#include "server/core_routes.h"

#include "server/http/file_answer.h"
#include "server/http/responses.h"
#include "server/system/utf8_path.h"

namespace kitbay {

Response index(CoreState& core, RequestContext& ctx) {
    const std::string page = get_html_path(core.paths);
    std::optional<Response> answer = file_answer(page, ctx.request, FileDisposition::inline_page());
    if (!answer) {
        StringResponse missing{http::status::ok, 11};
        missing.body() = "Error: HTML file not found";
        return missing;
    }
    if (auto* file = std::get_if<FileResponse>(&*answer)) {
        file->header.set(http::field::content_type, "text/html; charset=utf-8");
        file->header.set(http::field::cache_control, "no-cache");
    }
    return std::move(*answer);
}

Response api_get_data_path(CoreState& core, RequestContext&) {
    ordered_json data;
    data["success"] = true;
    data["data_dir"] = get_data_dir(core.paths);
    return json_resp(data);
}

Response api_options(RequestContext&) {
    StringResponse res{http::status::ok, 11};
    set_cors_headers(res.base());
    return res;
}

Response api_shutdown(CoreState& core, RequestContext&) {
    if (core.schedule_shutdown) core.schedule_shutdown();
    ordered_json data;
    data["success"] = true;
    data["message"] = "服务即将关闭";
    return json_resp(data);
}

}  // namespace kitbay

#include "server/core_routes.h"

#include <filesystem>

#include "server/app.h"
#include "server/responses.h"
#include "server/utf8_path.h"

namespace kitbay {

Response index(RequestContext& ctx) {
    const std::string page = get_html_path(ctx.app.paths);
    std::error_code fs_error;
    boost::beast::error_code open_error;
    http::file_body::value_type file;
    // A folder of that name would open on POSIX; only a file is the page.
    if (std::filesystem::is_regular_file(path_from_utf8(page), fs_error))
        file.open(page.c_str(), boost::beast::file_mode::scan, open_error);
    if (!file.is_open()) {
        StringResponse missing{http::status::ok, 11};
        missing.body() = "Error: HTML file not found";
        return missing;
    }
    FileResponse res{http::status::ok, 11};
    res.set(http::field::content_type, "text/html; charset=utf-8");
    res.set(http::field::cache_control, "no-cache");
    res.body() = std::move(file);
    return res;
}

Response api_get_data_path(RequestContext& ctx) {
    ordered_json data;
    data["success"] = true;
    data["data_dir"] = get_data_dir(ctx.app.paths);
    return json_resp(data);
}

Response api_options(RequestContext&) {
    StringResponse res{http::status::ok, 11};
    set_cors_headers(res.base());
    return res;
}

Response api_shutdown(RequestContext& ctx) {
    if (ctx.app.schedule_shutdown) ctx.app.schedule_shutdown();
    ordered_json data;
    data["success"] = true;
    data["message"] = "服务即将关闭";
    return json_resp(data);
}

Response not_built(RequestContext&) {
    ordered_json data;
    data["success"] = false;
    data["message"] = "此功能尚未提供";
    return json_resp(data, http::status::not_implemented);
}

}  // namespace kitbay

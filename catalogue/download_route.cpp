// /api/download: a catalogued installer as an attachment, or an HTML page
// that the browser shows in its place.
#include <filesystem>
#include <stdexcept>

#include "accounts/current_request.h"
#include "accounts/operation_log.h"
#include "catalogue/data_file_location.h"
#include "catalogue/data_file_path.h"
#include "catalogue/real_path.h"
#include "catalogue/routes.h"
#include "catalogue/upload_name.h"
#include "server/core_state.h"
#include "server/file_answer.h"
#include "server/json_document.h"
#include "server/utf8_path.h"

namespace kitbay {
namespace {

const std::string catalogue_file = "app_data.json";

const std::string login_required_page =
    "<html><body><h3 style=\"text-align:center;margin-top:40px;\">请先登录</h3>"
    "<p style=\"text-align:center;\"><a href=\"/\">返回登录</a></p></body></html>";

const std::string not_a_file_page = "<html><body><h3>不是有效文件</h3></body></html>";

std::string html_escaped(const std::string& text) {
    std::string escaped;
    escaped.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&': escaped += "&amp;"; break;
            case '<': escaped += "&lt;"; break;
            case '>': escaped += "&gt;"; break;
            case '"': escaped += "&quot;"; break;
            case '\'': escaped += "&#x27;"; break;
            default: escaped += c;
        }
    }
    return escaped;
}

std::string missing_file_page(const std::string& path) {
    return "<html><body><h3 style=\"text-align:center;margin-top:40px;\">文件不存在</h3>"
           "<p style=\"text-align:center;color:#999;\">" +
           html_escaped(path) +
           "</p><p style=\"text-align:center;\"><a href=\"javascript:history.back()\">返回</a></p></body></html>";
}

StringResponse html_page(http::status status, std::string body) {
    StringResponse res{status, 11};
    res.set(http::field::content_type, "text/html; charset=utf-8");
    res.body() = std::move(body);
    return res;
}

// Only what the catalogue offers leaves the server: anything else, the
// accounts file included, is as good as missing. A catalogue that cannot be
// read offers nothing.
bool is_catalogued(const RequestContext& ctx, const std::string& path) {
    ordered_json catalogue;
    try {
        catalogue = read_json_document(ctx.core.paths, catalogue_file);
    } catch (const std::exception&) {
        return false;
    }
    if (!catalogue.is_object()) return false;
    auto software = catalogue.find("software");
    if (software == catalogue.end() || !software->is_array()) return false;
    for (const ordered_json& entry : *software) {
        if (!entry.is_object()) continue;
        auto file_path = entry.find("filePath");
        if (file_path != entry.end() && file_path->is_string() && file_path->get_ref<const std::string&>() == path)
            return true;
    }
    return false;
}

}  // namespace

Response api_download(RequestContext& ctx) {
    const SessionRecord* session = get_current_user(ctx);
    if (!session) return html_page(http::status::unauthorized, login_required_page);

    const std::string path = ctx.query("path").value_or("");
    // The catalogue first: a path it does not hold is never looked up on disk.
    if (path.empty() || !is_catalogued(ctx, path)) return html_page(http::status::not_found, missing_file_page(path));
    // The records stay in even when someone puts them into the catalogue; an
    // installer on a network share may well be catalogued and is served.
    if (server_path_refusal(get_data_dir(ctx.core.paths), path) == system_record_message)
        return html_page(http::status::not_found, missing_file_page(path));
    std::error_code ec;
    const auto status = std::filesystem::status(path_from_utf8(path), ec);
    if (!std::filesystem::exists(status)) return html_page(http::status::not_found, missing_file_page(path));
    if (!std::filesystem::is_regular_file(status)) return html_page(http::status::not_found, not_a_file_page);

    // Every request that gets this far is logged, a range, a HEAD or a
    // revalidation included, and before the file is opened: a download that
    // fails or is broken off still shows in the log.
    const std::string name = plain_file_name(path);
    add_log(ctx, "download", name, session->username);
    std::optional<Response> answer = file_answer(path, ctx.request, FileDisposition::download(name));
    if (!answer) throw std::runtime_error(open_failure_text(path));
    if (auto* file = std::get_if<FileResponse>(&*answer))
        file->header.set(http::field::content_type, "application/octet-stream");
    return std::move(*answer);
}

Response download_failure(const std::string& error_text) {
    return html_page(http::status::internal_server_error,
                     "<html><body><h3>下载失败：" + html_escaped(error_text) + "</h3></body></html>");
}

}  // namespace kitbay

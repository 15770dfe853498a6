/*
 * Answers page requests and a few small API calls. index first tries the gzip copy held in
 * CoreState and otherwise sends the page file through file_answer. make_gzip_page builds that copy
 * together with the stamp the file had, and a request uses the copy while the file still has that
 * stamp, so an edited page is served from disk. The API handlers build their answers directly, as
 * JSON or as headers without a body.
 */
#include "server/core_routes.h"

#include "server/files/file_bytes.h"
#include "server/http/conditional_request.h"
#include "server/http/file_answer.h"
#include "server/http/gzip_coding.h"
#include "server/http/responses.h"
#include "server/system/utf8_path.h"

namespace kitbay {
namespace {

// Set on both forms of the page. With no-cache a cache may store the page but must ask again
// before reusing it, which is when the entity tag counts; Vary keeps the gzip form from a client
// that did not accept it.
void set_page_headers(http::response_header<>& header) {
    header.set(http::field::content_type, "text/html; charset=utf-8");
    header.set(http::field::cache_control, "no-cache");
    header.set(http::field::vary, "Accept-Encoding");
}

// The compressed copy with its own entity tag, so that a cache never takes it for the file.
std::optional<Response> gzip_page_answer(const CoreState& core, const StringRequest& request) {
    const std::shared_ptr<const GzipPage> page = core.gzip_page;
    if (!page || !accepts_gzip(request)) return std::nullopt;
    // A missing file gives an empty optional, which is unequal to every stamp, so that case leaves
    // for the file answer too.
    if (file_stamp(path_from_utf8(get_html_path(core.paths))) != page->stamp) return std::nullopt;
    FileRequestHeaders headers;
    if (auto it = request.find(http::field::if_none_match); it != request.end())
        headers.if_none_match = std::string(it->value());
    if (decide_file_answer(headers, page->body->size(), page->etag, 0).kind == FileDecision::Kind::not_modified) {
        StringResponse unchanged{http::status::not_modified, 11};
        set_page_headers(unchanged.base());
        unchanged.set(http::field::etag, page->etag);
        return unchanged;
    }
    SharedResponse answer{http::response_header<>{}, page->body};
    answer.header.result(http::status::ok);
    set_page_headers(answer.header);
    answer.header.set(http::field::content_encoding, "gzip");
    answer.header.set(http::field::etag, page->etag);
    return answer;
}

}  // namespace

std::shared_ptr<const GzipPage> make_gzip_page(const AppPaths& paths) {
    const std::filesystem::path file = path_from_utf8(get_html_path(paths));
    try {
        // Taken before the bytes are read and compared again afterwards, so that body and stamp
        // belong to the same version. Size 1200 and modification tick 5 give the entity tag
        // "gzip-1200-5", quotes included.
        const std::optional<FileStamp> stamp = file_stamp(file);
        if (!stamp) return nullptr;
        auto page = std::make_shared<GzipPage>();
        page->stamp = *stamp;
        page->body = std::make_shared<const std::string>(gzip_compress(read_file_bytes(file)));
        page->etag = "\"gzip-" + std::to_string(stamp->size) + "-" + std::to_string(stamp->modified) + "\"";
        // Changed while it was read: the file itself is sent instead.
        if (file_stamp(file) != stamp) return nullptr;
        return page;
    } catch (const std::exception&) {
        return nullptr;
    }
}

Response index(CoreState& core, RequestContext& ctx) {
    if (std::optional<Response> compressed = gzip_page_answer(core, ctx.request)) return std::move(*compressed);
    const std::string page = get_html_path(core.paths);
    std::optional<Response> answer = file_answer(page, ctx.request, FileDisposition::inline_page());
    if (!answer) {
        StringResponse missing{http::status::ok, 11};
        missing.body() = "Error: HTML file not found";
        return missing;
    }
    // Other kinds of answer in the variant pass on without the page headers.
    if (auto* file = std::get_if<FileResponse>(&*answer)) set_page_headers(file->header);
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
    // An empty std::function would throw when called, hence the test.
    if (core.schedule_shutdown) core.schedule_shutdown();
    ordered_json data;
    data["success"] = true;
    data["message"] = "服务即将关闭";
    return json_resp(data);
}

}  // namespace kitbay

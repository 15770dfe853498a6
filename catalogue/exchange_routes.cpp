// Export of the page's text to the user's machine as a download, and import
// of a file the user picks, neither stored on the server.
#include <stdexcept>

#include "catalogue/data_files/text_file.h"
#include "catalogue/files/file_names.h"
#include "catalogue/routes.h"
#include "server/files/document_limit.h"
#include "server/http/body_fields.h"
#include "server/http/content_disposition.h"
#include "server/http/json_body.h"
#include "server/http/multipart_sink.h"
#include "server/http/responses.h"
#include "server/text/ascii_text.h"

namespace kitbay {
namespace {

// The suggested name with the default extension unless it already ends with
// it exactly, letter case included; nothing else is done to it.
std::string export_name(const std::string& suggested, const std::string& default_ext) {
    return ends_with(suggested, default_ext) ? suggested : suggested + default_ext;
}

}  // namespace

Response api_save_file(RequestContext& ctx) {
    const ordered_json& body = read_json_body(ctx);
    const std::string content = text_field(body, "content");
    const std::string name =
        export_name(text_field(body, "suggested_name", "data.json"), text_field(body, "default_ext", ".json"));
    if (name.find_first_of(std::string("\r\n\0", 3)) != std::string::npos)
        throw std::invalid_argument("文件名不能含有换行符或空字符");
    StringResponse res{http::status::ok, 11};
    res.set(http::field::content_type, "application/octet-stream");
    res.set(http::field::content_disposition, attachment_disposition(name));
    res.body() = content;
    return res;
}

Response save_file_failure(const std::string& error_text) {
    ordered_json data;
    data["success"] = false;
    data["message"] = error_text;
    StringResponse res{http::status::ok, 11};
    res.body() = single_line_ascii_text(data);
    return res;
}

Response api_open_file(RequestContext& ctx) {
    auto* sink = dynamic_cast<MultipartTextFileSink*>(ctx.body_sink);
    if (!sink || !sink->file_name()) return message_answer(false, "未选择文件");
    ordered_json data;
    data["success"] = true;
    data["content"] = imported_text(sink->file_data());
    data["path"] = plain_file_name(*sink->file_name());
    return json_resp(data);
}

// A file exported by save_file must come back in: the same limit as its body.
BodyPolicy open_file_body() {
    return streamed_body(form_or_dropped_body(multipart_text_file_sink("file", document_limit)));
}

}  // namespace kitbay

/*
 * Builds the HTML that stands in for a download: two fixed pages and one that names the path asked
 * for. html_page then wraps a finished body in a response and sends the text as given, so text
 * from outside has to go through html_escaped before it is put into a body.
 */
#include "catalogue/download_pages.h"

namespace kitbay {

const std::string login_required_page =
    "<html><body><h3 style=\"text-align:center;margin-top:40px;\">请先登录</h3>"
    "<p style=\"text-align:center;\"><a href=\"/\">返回登录</a></p></body></html>";

const std::string not_a_file_page = "<html><body><h3>不是有效文件</h3></body></html>";

std::string html_escaped(const std::string& text) {
    std::string escaped;
    escaped.reserve(text.size());
    // One pass over the input, so the ampersands it adds are not escaped again: a&b becomes
    // a&amp;b. Bytes of multi-byte UTF-8 characters match no case and pass through unchanged.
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

}  // namespace kitbay

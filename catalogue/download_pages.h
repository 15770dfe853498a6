#pragma once
// The HTML pages that downloads answer in place of a file: the browser
// navigates to a download, so a refusal is shown to the user as a page.
#include <string>

#include "server/http/http_types.h"

namespace kitbay {

extern const std::string login_required_page;
extern const std::string not_a_file_page;

// The five characters HTML gives meaning to, as character references.
std::string html_escaped(const std::string& text);

// "文件不存在" with the path, escaped, under it.
std::string missing_file_page(const std::string& path);

StringResponse html_page(http::status status, std::string body);

}  // namespace kitbay

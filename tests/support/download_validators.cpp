/*
 * Asks file_answer directly, without a server or socket, and takes the two validators from its
 * header.
 */
#include "support/download_validators.h"

#include <variant>

#include "server/http/file_answer.h"
#include "server/system/utf8_path.h"

namespace kitbay::test {

std::optional<Validators> download_validators(const std::filesystem::path& file) {
    // 11 is HTTP/1.1. The request carries no conditional or range header that could change the
    // answer.
    const StringRequest request{http::verb::get, "/", 11};
    std::optional<Response> answer = file_answer(path_to_utf8(file), request, FileDisposition::download("setup.exe"));
    if (!answer || !std::holds_alternative<FileResponse>(*answer)) return std::nullopt;
    const auto& header = std::get<FileResponse>(*answer).header;
    return Validators{std::string(header[http::field::last_modified]), std::string(header[http::field::etag])};
}

}  // namespace kitbay::test

/*
 * Answers with the regular file at a path, or nullopt when it cannot be opened.
 */
#include "server/file_answer.h"

namespace kitbay {

std::optional<Response> file_answer(const std::string& utf8_path, const StringRequest& request,
                                    const FileDisposition& disposition) {
    std::optional<OpenFile> file = OpenFile::open_regular(utf8_path);
    if (!file) return std::nullopt;
    FileResponse res;
    res.header.version(request.version());
    res.header.result(http::status::ok);
    (void)disposition;
    // Asked before the move on the next line, after which the OpenFile is moved from.
    res.length = file->size();
    res.file = std::move(*file);
    return Response(std::move(res));
}

}  // namespace kitbay

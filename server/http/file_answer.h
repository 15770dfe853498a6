#pragma once
// A file as the answer to a request: whole or a byte range, with validators,
// conditional requests and HEAD, sent from an open file without reading it
// into memory.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "server/http/conditional_request.h"
#include "server/http/http_types.h"

namespace kitbay {

struct FileDisposition {
    // An attachment is saved under `name` by the browser; otherwise the file is shown.
    bool attachment = false;
    std::string name;

    static FileDisposition inline_page() { return {}; }
    static FileDisposition download(std::string name) { return {true, std::move(name)}; }
};

// 200, 206 with Content-Range, 304 or 416 for the regular file at a UTF-8
// path, with Accept-Ranges, ETag and Last-Modified; nothing when no regular
// file can be opened there. The content type is left to the caller.
std::optional<Response> file_answer(const std::string& utf8_path, const StringRequest& request,
                                    const FileDisposition& disposition);

// The same for a regular file that is already open.
Response file_answer(OpenFile file, const StringRequest& request, const FileDisposition& disposition);

// The request's headers that decide the answer about a file (or anything
// answered like one).
FileRequestHeaders file_request_headers(const StringRequest& request);

// The answer to a decision that sends none of the body (304, 412, 416 with
// "Content-Range: bytes */<size>"), its validators set by `with_validators`;
// nothing when the decision sends the body or a part of it.
std::optional<StringResponse> bodiless_file_answer(const FileDecision& decision, const StringRequest& request,
                                                   std::uint64_t size,
                                                   const std::function<void(http::fields&)>& with_validators);

}  // namespace kitbay

/*
 * Turns an open file and a request into the HTTP answer. Size and modification time are read once
 * from the file and feed the ETag, Last-Modified and the decision alike, so that these agree with
 * each other. Answers without file content are built first as string responses; otherwise the open
 * file itself is moved into a FileResponse along with the span to send.
 */
#include "server/http/file_answer.h"

#include "server/http/conditional_request.h"
#include "server/http/content_disposition.h"
#include "server/http/http_date.h"
#include "server/http/responses.h"

namespace kitbay {
namespace {

std::optional<std::string> header_value(const StringRequest& request, http::field field) {
    auto found = request.find(field);
    // An absent header stays distinct from one sent empty: a present If-None-Match, even an empty
    // one, suppresses If-Modified-Since.
    if (found == request.end()) return std::nullopt;
    return std::string(found->value());
}

// Floor division: a file time before 1970 must not round toward it. No
// negation, which would overflow at the earliest time a file can carry.
std::int64_t whole_seconds(std::int64_t ns) {
    constexpr std::int64_t ns_per_second = 1'000'000'000;
    // Division truncates toward zero, so a negative remainder takes one more off: -1500000000 ns
    // gives -1 with remainder -500000000, hence -2.
    return ns / ns_per_second - (ns % ns_per_second < 0 ? 1 : 0);
}

}  // namespace

FileRequestHeaders file_request_headers(const StringRequest& request) {
    FileRequestHeaders headers;
    headers.get_or_head = request.method() == http::verb::get || request.method() == http::verb::head;
    headers.if_none_match = header_value(request, http::field::if_none_match);
    headers.if_modified_since = header_value(request, http::field::if_modified_since);
    headers.if_range = header_value(request, http::field::if_range);
    headers.range = header_value(request, http::field::range);
    return headers;
}

// Returns nothing for whole and partial decisions, which tells the caller to build the answer that
// carries file bytes. The callback adds the file's headers, so this function needs to know only
// the size.
std::optional<StringResponse> bodiless_file_answer(const FileDecision& decision, const StringRequest& request,
                                                   std::uint64_t size,
                                                   const std::function<void(http::fields&)>& with_validators) {
    switch (decision.kind) {
        case FileDecision::Kind::not_modified:
        case FileDecision::Kind::precondition_failed: {
            const bool not_modified = decision.kind == FileDecision::Kind::not_modified;
            StringResponse res{not_modified ? http::status::not_modified : http::status::precondition_failed,
                               request.version()};
            with_validators(res.base());
            return res;
        }
        case FileDecision::Kind::unsatisfiable: {
            StringResponse res = server_answer(http::status::range_not_satisfiable);
            with_validators(res.base());
            // No range can be served, so the header states just the file's size, from which the
            // client can form a valid request.
            res.set(http::field::content_range, "bytes */" + std::to_string(size));
            return res;
        }
        case FileDecision::Kind::whole:
        case FileDecision::Kind::partial:
            break;
    }
    return std::nullopt;
}

std::optional<Response> file_answer(const std::string& utf8_path, const StringRequest& request,
                                    const FileDisposition& disposition) {
    std::optional<OpenFile> file = OpenFile::open_regular(utf8_path);
    // A file that cannot be opened as a regular one yields no answer at all, leaving the reply to
    // the caller.
    if (!file) return std::nullopt;
    return file_answer(std::move(*file), request, disposition);
}

Response file_answer(OpenFile file, const StringRequest& request, const FileDisposition& disposition) {
    const std::uint64_t size = file.size();
    const std::int64_t modified_ns = file.modified_ns();
    const std::int64_t modified = whole_seconds(modified_ns);
    // The tag uses full nanoseconds while Last-Modified has whole seconds, so two changes within
    // one second still give different tags when their nanosecond times differ.
    const std::string etag = make_etag(size, modified_ns);

    // Takes the same rounded seconds that go out as Last-Modified; If-Range compares dates for
    // equality, so a different rounding here would make a returned date fail to match.
    const FileDecision decision = decide_file_answer(file_request_headers(request), size, etag, modified);

    // Validators go on every answer about the file, 304 and 416 included.
    auto with_validators = [&](http::fields& fields) {
        // The lambda holds references to locals of this function, so it must be used only before
        // the function returns.
        fields.set(http::field::accept_ranges, "bytes");
        fields.set(http::field::etag, etag);
        fields.set(http::field::last_modified, http_date(modified));
        if (disposition.attachment) fields.set(http::field::content_disposition, attachment_disposition(disposition.name));
    };

    if (std::optional<StringResponse> bodiless = bodiless_file_answer(decision, request, size, with_validators))
        return Response(std::move(*bodiless));

    // Built in place: moving a finished answer into the variant trips a
    // false -Wfree-nonheap-object in GCC 12.
    Response answer(std::in_place_type<FileResponse>);
    FileResponse& res = std::get<FileResponse>(answer);
    res.header.version(request.version());
    with_validators(res.header);
    if (decision.kind == FileDecision::Kind::partial) {
        res.header.result(http::status::partial_content);
        res.offset = decision.offset;
        res.length = decision.length;
        // The last position is inclusive, hence the minus one: offset 900 and length 100 of 1000
        // bytes give "bytes 900-999/1000". A partial decision has a length of at least 1, so the
        // subtraction cannot wrap.
        res.header.set(http::field::content_range, "bytes " + std::to_string(decision.offset) + "-" +
                                                        std::to_string(decision.offset + decision.length - 1) + "/" +
                                                        std::to_string(size));
    } else {
        res.header.result(http::status::ok);
        // The offset is left at its default here; only the length has to be set for the whole
        // file.
        res.length = size;
    }
    // Ownership of the open file passes to the answer, so the bytes sent come from the very file
    // whose size and time were read above, even if its path is replaced meanwhile.
    res.file = std::move(file);
    return answer;
}

}  // namespace kitbay

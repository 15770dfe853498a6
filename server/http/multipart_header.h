#pragma once
// The header side of multipart/form-data: boundaries and part header blocks.
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace kitbay {

struct PartInfo {
    std::string name;                     // Content-Disposition name
    std::optional<std::string> filename;  // filename*= (RFC 5987, UTF-8''percent-encoded) wins over filename=
    std::string content_type;             // the part's Content-Type, "" when absent
};

// The request body is malformed (answered with 400).
class MultipartError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// 1 to 70 characters of RFC 2046's bchars, the last not a blank.
bool is_valid_boundary(std::string_view boundary);

// A part's header block: the lines between the delimiter line and the empty
// line, CR LF between them. Throws MultipartError unless it holds a form-data
// Content-Disposition with a name.
PartInfo parse_part_header(std::string_view block);

}  // namespace kitbay

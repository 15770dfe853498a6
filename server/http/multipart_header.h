#pragma once
// The header side of multipart/form-data: boundaries and part header blocks.
#include <string_view>

#include "server/http/multipart_reader.h"

namespace kitbay {

// 1 to 70 characters of RFC 2046's bchars, the last not a blank.
bool is_valid_boundary(std::string_view boundary);

// A part's header block: the lines between the delimiter line and the empty
// line, CR LF between them. Throws MultipartError unless it holds a form-data
// Content-Disposition with a name.
PartInfo parse_part_header(std::string_view block);

}  // namespace kitbay

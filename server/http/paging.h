#pragma once
// The numbers and filters of the routes that answer a page at a time,
// from a JSON body or, when the body does not give them, the query string.
#include <cstdint>
#include <string>

#include "server/http/http_types.h"
#include "server/json/json_text.h"

namespace kitbay {

// The body member when it holds a number or text that is not empty, else the
// query parameter when not empty, else the default. A fraction is dropped;
// anything that is no whole number throws.
std::int64_t paging_value(const RequestContext& ctx, const ordered_json& body, const std::string& name,
                          std::int64_t fallback);

// Whether a page of this number and size can be asked for: pages count from
// 1 and hold 1 to max_size entries. The refusal's message, or "" when fine.
std::string page_refusal(std::int64_t page, std::int64_t page_size, std::int64_t max_size);

// A page as an answer: success, then `member` holding the page's items, then
// total, page and page_size, in this order, then the members of `more`.
StringResponse page_answer(const std::string& member, ordered_json items, std::uint64_t total, std::int64_t page,
                           std::int64_t page_size, const ordered_json& more = ordered_json::object());

// The body member's text when not empty, else the query parameter's, white
// space trimmed; "" when neither gives one. Throws when the member is not text.
std::string filter_text(const RequestContext& ctx, const ordered_json& body, const std::string& name);

}  // namespace kitbay

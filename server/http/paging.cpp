#include "server/http/paging.h"

#include <cmath>
#include <limits>
#include <stdexcept>

#include "server/http/body_fields.h"
#include "server/http/json_body.h"
#include "server/http/responses.h"
#include "server/text/unicode_text.h"

namespace kitbay {
namespace {

[[noreturn]] void not_whole_number(const std::string& name, const std::string& shown) {
    throw std::invalid_argument(name + " 不是整数: " + shown);
}

// Decimal text with an optional sign and white space around it.
std::int64_t parse_whole_number(const std::string& name, const std::string& text) {
    const std::string digits = trim_unicode_space(text);
    std::size_t at = 0;
    bool negative = false;
    if (at < digits.size() && (digits[at] == '+' || digits[at] == '-')) negative = digits[at++] == '-';
    if (at == digits.size()) not_whole_number(name, text);
    std::uint64_t magnitude = 0;
    constexpr std::uint64_t limit = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    for (; at < digits.size(); ++at) {
        char c = digits[at];
        if (c < '0' || c > '9') not_whole_number(name, text);
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Checked before it grows, so that no number wraps around into range.
        if (magnitude > (limit - digit) / 10) not_whole_number(name, text);
        magnitude = magnitude * 10 + digit;
    }
    return negative ? -static_cast<std::int64_t>(magnitude) : static_cast<std::int64_t>(magnitude);
}

// A JSON number, its fraction dropped (toward zero).
std::int64_t whole_number(const std::string& name, const ordered_json& value) {
    if (value.is_number_integer()) {
        if (value.is_number_unsigned() &&
            value.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            not_whole_number(name, value.dump());
        return value.get<std::int64_t>();
    }
    double truncated = std::trunc(value.get<double>());
    // 2^63 is exactly representable; anything from there up does not fit.
    if (!(truncated > -9223372036854775808.0 && truncated < 9223372036854775808.0)) not_whole_number(name, value.dump());
    return static_cast<std::int64_t>(truncated);
}

}  // namespace

// The body member when it holds a number or text that is not empty, else the
// query parameter when not empty, else the default. Neither true, arrays nor
// objects say which page is meant.
std::int64_t paging_value(const RequestContext& ctx, const ordered_json& body, const std::string& name,
                          std::int64_t fallback) {
    const ordered_json* member = body_member(body, name);
    if (member && (member->is_array() || member->is_object() || (member->is_boolean() && member->get<bool>())))
        throw std::invalid_argument(name + " 必须是数字或文本");
    if (!is_empty_value(member))
        return member->is_string() ? parse_whole_number(name, member->get<std::string>()) : whole_number(name, *member);
    std::optional<std::string> parameter = ctx.query(name);
    if (parameter && !parameter->empty()) return parse_whole_number(name, *parameter);
    return fallback;
}

std::string page_refusal(std::int64_t page, std::int64_t page_size, std::int64_t max_size) {
    // Far beyond any real page count; keeps the first entry's index in range.
    constexpr std::int64_t max_page = 1'000'000'000;
    if (page < 1 || page > max_page) return "页码无效";
    if (page_size < 1 || page_size > max_size) return "每页条数必须在 1 到 " + std::to_string(max_size) + " 之间";
    return {};
}

StringResponse page_answer(const std::string& member, ordered_json items, std::uint64_t total, std::int64_t page,
                           std::int64_t page_size, const ordered_json& more) {
    ordered_json data;
    data["success"] = true;
    data[member] = std::move(items);
    data["total"] = total;
    data["page"] = page;
    data["page_size"] = page_size;
    for (const auto& [name, value] : more.items()) data[name] = value;
    return json_resp(data);
}

std::string filter_text(const RequestContext& ctx, const ordered_json& body, const std::string& name) {
    const std::string given = text_unless_empty(body, name);
    if (!given.empty()) return trim_unicode_space(given);
    return trim_unicode_space(ctx.query(name).value_or(""));
}

}  // namespace kitbay

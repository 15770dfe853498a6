#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>

#include "accounts/operation_log.h"
#include "accounts/routes.h"
#include "server/body_fields.h"
#include "server/json_body.h"
#include "server/responses.h"
#include "server/unicode_text.h"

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

}  // namespace

Response api_logs(Accounts& accounts, RequestContext& ctx) {
    const ordered_json& body = read_json_body(ctx);
    const std::int64_t page = paging_value(ctx, body, "page", 1);
    const std::int64_t page_size = paging_value(ctx, body, "page_size", 50);
    const ordered_json& logs = load_logs(accounts);
    const auto total = static_cast<std::uint64_t>(logs.size());

    // Pages are counted from 1 and hold at least one entry; any other numbers select nothing.
    ordered_json selected = ordered_json::array();
    if (page >= 1 && page_size >= 1) {
        const auto size = static_cast<std::uint64_t>(page_size);
        const auto skipped_pages = static_cast<std::uint64_t>(page - 1);
        if (skipped_pages < (total + size - 1) / size) {
            const std::uint64_t start = skipped_pages * size;
            const std::uint64_t end = std::min(total, start + size);
            selected.insert(selected.end(), logs.begin() + static_cast<std::ptrdiff_t>(start),
                            logs.begin() + static_cast<std::ptrdiff_t>(end));
        }
    }

    ordered_json data;
    data["success"] = true;
    data["logs"] = std::move(selected);
    data["total"] = total;
    data["page"] = page;
    data["page_size"] = page_size;
    return json_resp(data);
}

}  // namespace kitbay

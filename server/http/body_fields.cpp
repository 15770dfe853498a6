/*
 * Reads single members of a JSON body, all through body_member, and differs by reader in how
 * missing, empty and non-text values are treated. A null member makes text_field throw,
 * text_unless_empty return empty text and name_field return nothing.
 */
#include "server/http/body_fields.h"

#include <stdexcept>

#include "server/http/json_body.h"

namespace kitbay {
namespace {

[[noreturn]] void not_text(const std::string& name) {
    throw std::invalid_argument("字段 " + name + " 必须是文本");
}

}  // namespace

const ordered_json* body_member(const ordered_json& body, const std::string& name) {
    auto found = body.find(name);
    // The pointer leads into the body itself, so it is good only while the body lives and is not
    // changed.
    return found == body.end() ? nullptr : &*found;
}

std::string text_field(const ordered_json& body, const std::string& name, const std::string& fallback) {
    const ordered_json* value = body_member(body, name);
    if (!value) return fallback;
    if (!value->is_string()) not_text(name);
    return value->get<std::string>();
}

bool field_is_empty(const ordered_json& body, const std::string& name) {
    return is_empty_value(body_member(body, name));
}

std::string text_unless_empty(const ordered_json& body, const std::string& name) {
    const ordered_json* value = body_member(body, name);
    if (is_empty_value(value)) return {};
    if (!value->is_string()) not_text(name);
    return value->get<std::string>();
}

std::optional<std::string> name_field(const ordered_json& body, const std::string& name) {
    const ordered_json* value = body_member(body, name);
    // Missing gives empty text, kept apart from the nullopt of a member that is not text.
    if (!value) return std::string();
    if (!value->is_string()) return std::nullopt;
    return value->get<std::string>();
}

}  // namespace kitbay

#include "accounts/credentials.h"

#include "server/http/body_fields.h"
#include "server/text/unicode_text.h"

namespace kitbay {

std::string password_field(const ordered_json& body, const std::string& name) { return text_unless_empty(body, name); }

std::optional<Credentials> credentials_fields(const ordered_json& body) {
    std::string username = trim_unicode_space(text_field(body, "username"));
    // An empty password of any type is reported as missing; only a non-empty one must be text.
    if (username.empty() || field_is_empty(body, "password")) return std::nullopt;
    return Credentials{std::move(username), password_field(body, "password")};
}

}  // namespace kitbay

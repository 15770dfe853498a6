#pragma once
// The password and credential fields of the account routes' bodies.
#include <optional>
#include <string>

#include "server/json/json_text.h"

namespace kitbay {

// A password field, read as text_unless_empty.
std::string password_field(const ordered_json& body, const std::string& name);

// The user name (trimmed) and password of a login or a new account, or
// nothing when either is empty: both routes then answer the same message.
struct Credentials {
    std::string username;
    std::string password;
};
std::optional<Credentials> credentials_fields(const ordered_json& body);

}  // namespace kitbay

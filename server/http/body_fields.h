#pragma once
// Typed reads of the fields of a JSON body.
#include <optional>
#include <string>

#include "server/json/json_text.h"

namespace kitbay {

// The member of that name, or null when the body has none.
const ordered_json* body_member(const ordered_json& body, const std::string& name);

// The member as text; `fallback` when it is missing. Throws when it is there
// but not text (null included): the route cannot trim or use it.
std::string text_field(const ordered_json& body, const std::string& name, const std::string& fallback = "");

// Whether the member counts as empty: missing, null, false, 0, "", [] or {}.
bool field_is_empty(const ordered_json& body, const std::string& name);

// A text field where any empty value means "not given": empty text when the
// member counts as empty (missing, null, false, 0, "", [], {}); throws when
// it is something else than text.
std::string text_unless_empty(const ordered_json& body, const std::string& name);

// A field that only names something (an account, an address) and is compared
// exactly: the text, empty when missing, nothing when it is not text (such a
// value names nothing).
std::optional<std::string> name_field(const ordered_json& body, const std::string& name);

}  // namespace kitbay

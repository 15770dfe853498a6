/*
 * Converts the name to wide text, looks it up with _wgetenv and converts the value back to UTF-8.
 */
#include "server/system/environment.h"

#include <cstdlib>

#include "server/system/wide_text.h"

namespace kitbay {

std::optional<std::string> environment_variable(const std::string& name) {
    const wchar_t* value = ::_wgetenv(wide_from_utf8(name).c_str());
    if (!value) return std::nullopt;
    return utf8_from_wide(value);
}

}  // namespace kitbay

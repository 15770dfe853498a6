/*
 * Reads one variable through getenv and copies it; set but empty is not nullopt.
 */
#include "server/system/environment.h"

#include <cstdlib>

namespace kitbay {

std::optional<std::string> environment_variable(const std::string& name) {
    const char* value = std::getenv(name.c_str());
    if (!value) return std::nullopt;
    return std::string(value);
}

}  // namespace kitbay

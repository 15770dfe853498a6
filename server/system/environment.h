#pragma once
// Environment variables as UTF-8 text. Implemented in environment_posix.cpp
// and environment_win32.cpp (the wide environment, so that non-ASCII values
// survive whatever the ANSI code page).
#include <optional>
#include <string>

namespace kitbay {

// The variable's value, or nothing when it is not set.
std::optional<std::string> environment_variable(const std::string& name);

}  // namespace kitbay

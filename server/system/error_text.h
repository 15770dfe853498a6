#pragma once
#include <exception>
#include <string>

namespace kitbay {

// The text that answers and the console show for a failure. System errors are
// described by the OS in UTF-8 (the standard library's Windows texts use the
// ANSI code page).
std::string error_text(const std::exception& error);

}  // namespace kitbay

#pragma once
// Command lines for programs started directly (never through a command
// shell), quoted so that the Microsoft C runtime reads back each argument
// exactly.
#include <string>
#include <string_view>
#include <vector>

namespace kitbay {

// The argument as it stands when it holds no space, tab, line break or
// quote and is not empty; otherwise in double quotes, with the backslashes
// before a quote (and at the end) doubled and each quote escaped.
// `always_quote` encloses it in quotes whatever it holds.
std::string quote_argument(std::string_view argument, bool always_quote = false);

}  // namespace kitbay

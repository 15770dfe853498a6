#pragma once
// The ".." entry of the folder browser: where one level up leads from the
// folder being shown, by the rules of the server's system.
#include <optional>
#include <string>
#include <string_view>

#include "server/text/server_path.h"

namespace kitbay {

// The parent of `current` as a text.
//
// Windows: backslashes at the end of `current` are removed (slashes are not);
// then the drive or share prefix ("C:", or "\\server\share") is kept, followed
// by the rest up to its last backslash or slash, with the separators at the
// end of that part removed unless it holds separators only. So C:\Program
// Files gives C:\, C:\ gives C:, C:/Users/Public gives C:/Users, a relative
// name without separators gives "", and a share root gives itself.
//
// POSIX: slashes at the end are removed, but a path of slashes only stays
// "/"; then the rest up to its last slash is kept, with the slashes at its end
// removed unless it holds slashes only. So /srv/a gives /srv, /srv gives /,
// / gives /, and a relative name without slashes gives "".
std::string parent_path(std::string_view current, PathStyle style = native_path_style());

// The path of the parent entry, when `current` has one. Windows: when the
// parent is longer than 2 characters (a bare drive such as C: is not a
// parent; a share root leads to itself). POSIX: when the parent is not empty
// and differs from `current` without its trailing slashes (/ has none).
std::optional<std::string> parent_entry_path(std::string_view current, PathStyle style = native_path_style());

}  // namespace kitbay

#pragma once
// The password of the seeded admin account, which a fresh installation (no
// usable users.json) logs in with.
#include <optional>
#include <string>

#include "server/files/app_paths.h"

namespace kitbay {

// The setting that supplies it.
inline constexpr const char* admin_password_variable = "KITBAY_ADMIN_PASSWORD";

// Where a drawn first password is kept in the data directory until
// users.json is first saved, so that every start prints the same one. A
// record: no data-file route, download or copy reaches it.
inline constexpr const char* first_password_file = "first_password.txt";

// The setting's value when it holds one (an empty setting would lock
// everyone out, since login refuses an empty password). Otherwise, while
// users.json is not usable, the password kept in the first-password file,
// drawn and written there, readable by the server's user only, when there is
// none; when it cannot be kept, a fresh one for this run. With a usable
// users.json the seed opens nothing and is a fresh random one.
std::string choose_seed_password(const AppPaths& paths, const std::optional<std::string>& setting);

// Removes the first-password file, once users.json holds the accounts; never throws.
void forget_first_password(const AppPaths& paths);

// Whether the console must show the seed password: it was drawn at random
// (no setting) and users.json does not yet hold the accounts.
bool seed_password_needs_notice(const std::optional<std::string>& setting, bool users_file_usable);

// The console line that shows a drawn seed password.
std::string seed_password_notice(const std::string& password);

}  // namespace kitbay

#pragma once
// The password of the seeded admin account, which a fresh installation (no
// usable users.json) logs in with.
#include <optional>
#include <string>

namespace kitbay {

// The setting that supplies it.
inline constexpr const char* admin_password_variable = "KITBAY_ADMIN_PASSWORD";

// The setting's value when it holds one; otherwise a fresh random password
// (an empty setting would lock everyone out, since login refuses an empty
// password).
std::string choose_seed_password(const std::optional<std::string>& setting);

// Whether the console must show the seed password: it was drawn at random
// (no setting) and users.json does not yet hold the accounts.
bool seed_password_needs_notice(const std::optional<std::string>& setting, bool users_file_usable);

// The console line that shows a drawn seed password.
std::string seed_password_notice(const std::string& password);

}  // namespace kitbay

#include "accounts/seed_password.h"

#include "accounts/random_text.h"

namespace kitbay {

namespace {

bool holds_password(const std::optional<std::string>& setting) { return setting && !setting->empty(); }

}  // namespace

std::string choose_seed_password(const std::optional<std::string>& setting) {
    if (holds_password(setting)) return *setting;
    return random_password(16);
}

bool seed_password_needs_notice(const std::optional<std::string>& setting, bool users_file_usable) {
    return !holds_password(setting) && !users_file_usable;
}

std::string seed_password_notice(const std::string& password) {
    return "  初始管理员账号: admin  密码: " + password + "  （首次登录后请立即修改密码）";
}

}  // namespace kitbay

#include "accounts/seed_password.h"

#include <system_error>

#include "accounts/account_store.h"
#include "accounts/random_text.h"
#include "server/files/file_bytes.h"
#include "server/files/private_file.h"
#include "server/system/system_path.h"
#include "server/system/utf8_path.h"

namespace kitbay {

namespace {

bool holds_password(const std::optional<std::string>& setting) { return setting && !setting->empty(); }

std::filesystem::path first_password_path(const AppPaths& paths) {
    return path_from_utf8(get_data_dir(paths)) / first_password_file;
}

// The kept password, without its line break; empty when there is none.
std::string kept_password(const std::filesystem::path& file) {
    std::error_code ec;
    // Never through a link: only a file the server wrote itself is shown on its console.
    if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(system_path(file), ec))) return {};
    std::string text = read_file_bytes(file, 4096);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
    return text;
}

}  // namespace

std::string choose_seed_password(const AppPaths& paths, const std::optional<std::string>& setting) {
    if (holds_password(setting)) return *setting;
    if (users_file_usable(paths)) {
        forget_first_password(paths);  // users.json came from elsewhere, a backup put back
        return random_password(16);
    }
    try {
        const std::filesystem::path file = first_password_path(paths);
        std::string kept = kept_password(file);
        if (!kept.empty()) return kept;
        std::error_code ec;
        std::filesystem::remove(system_path(file), ec);  // an empty or broken one
        std::string drawn = random_password(16);
        write_private_file(file, drawn + "\r\n");
        return drawn;
    } catch (const std::exception&) {
        // A data folder that cannot keep it: this run's password is printed all the same.
        return random_password(16);
    }
}

void forget_first_password(const AppPaths& paths) {
    std::error_code ec;
    std::filesystem::remove(system_path(path_from_utf8(paths.app_dir) / "data" / first_password_file), ec);
}

bool seed_password_needs_notice(const std::optional<std::string>& setting, bool users_file_usable) {
    return !holds_password(setting) && !users_file_usable;
}

std::string seed_password_notice(const std::string& password) {
    return "  初始管理员账号: admin  密码: " + password + "  （首次登录后请立即修改密码）";
}

}  // namespace kitbay

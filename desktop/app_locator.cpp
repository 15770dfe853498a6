/*
 * Finds where the messaging applications lie and which processes bear a given name, making its
 * system calls through DesktopCalls. find_wechat asks the running processes first, then the
 * registry, then a list of fixed paths; find_qq starts at the registry, and find_landrop has fixed
 * paths only. A path is returned only after path_exists has confirmed it, so a stale registry
 * entry just moves the search on to the next step.
 */
#include "desktop/app_locator.h"

#include <array>
#include <exception>
#include <stdexcept>

#include "desktop/desktop_handles.h"
#include "desktop/desktop_path.h"
#include "server/text/ascii_text.h"

namespace kitbay {
namespace {

const std::array<const char*, 10> wechat_candidates = {
    R"(C:\Program Files\Tencent\WeChat\Weixin.exe)",
    R"(C:\Program Files\Tencent\WeChat\WeChat.exe)",
    R"(C:\Program Files (x86)\Tencent\WeChat\Weixin.exe)",
    R"(C:\Program Files (x86)\Tencent\WeChat\WeChat.exe)",
    R"(C:\Program Files\WeChat\Weixin.exe)",
    R"(C:\Program Files\WeChat\WeChat.exe)",
    R"(C:\Program Files (x86)\WeChat\Weixin.exe)",
    R"(C:\Program Files (x86)\WeChat\WeChat.exe)",
    R"(D:\Weixin\Weixin.exe)",
    R"(D:\WeChat\WeChat.exe)",
};

const std::array<const char*, 3> qq_candidates = {
    R"(C:\Program Files (x86)\Tencent\QQ\Bin\QQ.exe)",
    R"(C:\Program Files\Tencent\QQ\Bin\QQ.exe)",
    R"(D:\Program Files (x86)\Tencent\QQ\Bin\QQ.exe)",
};

constexpr std::string_view local_app_data_reference = "%LOCALAPPDATA%";

std::string without_exe(std::string name) {
    // The search resumes at the cut, so an ".exe" in the middle goes as well: "a.exe.b.exe"
    // becomes "a.b". Only lower case is matched, so the caller lowers the name first.
    for (std::size_t at = name.find(".exe"); at != std::string::npos; at = name.find(".exe", at))
        name.erase(at, 4);
    return name;
}

// A template because the fixed lists hold C strings while find_landrop builds its list of
// std::string.
template <class Paths>
std::optional<std::string> first_existing(DesktopCalls& calls, const Paths& paths) {
    for (const auto& path : paths)
        if (calls.path_exists(path)) return std::string(path);
    return std::nullopt;
}

// A registry value's text, or nothing when the key or value is missing or the
// system refuses it. Data of another type is returned as such.
RegistryValue read_user_value(DesktopCalls& calls, const std::string& subkey, const std::string& name) {
    OwnedRegistryKey key(calls.open_user_key(subkey), {&calls});
    // A default RegistryValue has the kind absent, so callers cannot tell a key that did not open
    // from a missing value.
    if (!key) return {};
    return calls.query_value(key.get(), name);
}

std::optional<std::string> running_wechat(DesktopCalls& calls) {
    for (std::uint32_t pid : process_ids_by_name(calls, {"weixin", "wechat"})) {
        OwnedKernelHandle process(calls.open_process(pid), {&calls});
        // A process that cannot be opened is passed over, as a later id may still give a usable
        // path.
        if (!process) continue;
        std::optional<std::string> image = calls.process_image_name(process.get());
        if (image && !image->empty() && calls.path_exists(*image)) return image;
    }
    return std::nullopt;
}

}  // namespace

bool exe_name_matches(std::string_view exe_name, const std::vector<std::string>& lower_names) {
    // "Weixin.exe" is compared as "weixin.exe" and as "weixin", so a wanted name may be given with
    // or without its ending.
    const std::string whole = lower_case_ascii(exe_name);
    const std::string base = without_exe(whole);
    for (const std::string& name : lower_names)
        if (name == base || name == whole) return true;
    return false;
}

std::vector<std::uint32_t> process_ids_by_name(DesktopCalls& calls, const std::vector<std::string>& names) {
    std::vector<std::string> lower_names;
    for (const std::string& name : names) lower_names.push_back(lower_case_ascii(name));
    std::vector<std::uint32_t> ids;
    try {
        OwnedKernelHandle snapshot(calls.create_process_snapshot(), {&calls});
        if (!snapshot) return {};
        for (auto entry = calls.first_process(snapshot.get()); entry; entry = calls.next_process(snapshot.get()))
            if (exe_name_matches(entry->exe_name, lower_names)) ids.push_back(entry->pid);
    } catch (const std::exception&) {
        // A failure halfway through the snapshot also drops the ids already collected: callers get
        // the whole list or none.
        return {};
    }
    return ids;
}

std::optional<std::string> find_wechat(DesktopCalls& calls) {
    try {
        if (auto running = running_wechat(calls)) return running;
    } catch (const std::exception&) {
        // A process that vanished or refused us: the registry may still know.
    }
    const PathStyle windows = PathStyle::windows;
    for (const char* subkey : {R"(Software\Tencent\WeChat)", R"(Software\Tencent\Weixin)"}) {
        const RegistryValue folder = read_user_value(calls, subkey, "InstallPath");
        if (folder.kind == RegistryValue::Kind::absent) continue;
        // This ends the search: neither the next key nor the fixed paths are tried. An absent
        // value, by contrast, only moves on to the next key.
        if (folder.kind == RegistryValue::Kind::not_text)
            throw std::runtime_error(std::string("注册表值 InstallPath 不是文本：") + subkey);
        for (const char* exe : {"Weixin.exe", "WeChat.exe"}) {
            std::string path = join_desktop_path(folder.text, exe, windows);
            if (calls.path_exists(path)) return path;
        }
    }
    return first_existing(calls, wechat_candidates);
}

std::optional<std::string> find_qq(DesktopCalls& calls) {
    try {
        const RegistryValue folder = read_user_value(calls, R"(Software\Tencent\QQ)", "Install");
        // Unlike in find_wechat, a value that is not text is passed over here and the fixed paths
        // are tried.
        if (folder.kind == RegistryValue::Kind::text) {
            const PathStyle windows = PathStyle::windows;
            std::string path = join_desktop_path(join_desktop_path(folder.text, "Bin", windows), "QQ.exe", windows);
            if (calls.path_exists(path)) return path;
        }
    } catch (const std::exception&) {
        // Every failure of the registry step counts as no registry entry.
    }
    return first_existing(calls, qq_candidates);
}

std::optional<std::string> find_landrop(DesktopCalls& calls) {
    std::string per_user = R"(%LOCALAPPDATA%\Programs\LANDrop\LANDrop.exe)";
    // The reference stands at the very start of per_user, so replacing its length from position 0
    // leaves "\Programs\..." after the variable's value. When the variable is not set, the path is
    // tested with the reference still in it.
    if (auto local = calls.environment("LOCALAPPDATA"))
        per_user.replace(0, local_app_data_reference.size(), *local);
    const std::array<std::string, 3> candidates = {
        R"(C:\Program Files\LANDrop\LANDrop.exe)",
        R"(C:\Program Files (x86)\LANDrop\LANDrop.exe)",
        per_user,
    };
    return first_existing(calls, candidates);
}

}  // namespace kitbay

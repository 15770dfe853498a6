#pragma once
// Where the messaging applications (WeChat, QQ, LANDrop) lie, and which
// processes run a given executable name.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/desktop_calls.h"

namespace kitbay {

// Whether a process's executable name answers to one of the wanted names
// (already lower case): compared without letter case, whole or with every
// ".exe" in it removed, so qq.exe.exe is qq and xqq.exe is not.
bool exe_name_matches(std::string_view exe_name, const std::vector<std::string>& lower_names);

// The ids of the running processes whose executable matches one of `names`,
// in snapshot order; empty when the snapshot cannot be taken or read.
std::vector<std::uint32_t> process_ids_by_name(DesktopCalls& calls, const std::vector<std::string>& names);

// The executable's full path, or nothing. find_wechat throws when a registry
// value it reads holds data that is not text.
std::optional<std::string> find_wechat(DesktopCalls& calls);
std::optional<std::string> find_qq(DesktopCalls& calls);
std::optional<std::string> find_landrop(DesktopCalls& calls);

}  // namespace kitbay

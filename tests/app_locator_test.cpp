// Finding the messaging applications: process-name matching and the order in
// which the finders look (running process, registry, fixed places).
#include "desktop/app_locator.h"

#include <gtest/gtest.h>

#include "support/case_names.h"
#include "support/recording_desktop.h"

namespace kitbay::test {
namespace {

// The base comes first in an aggregate, so each row opens with inner braces holding its label, and
// the fields follow in order.
struct MatchCase : CaseRow {
    const char* exe_name;
    const char* wanted;
    bool matches;
};

class ExeNameMatching : public ::testing::TestWithParam<MatchCase> {};

// The wanted name goes in as a list of one, so a row tests a single pair.
TEST_P(ExeNameMatching, WholeOrWithoutEveryExeWithoutLetterCase) {
    EXPECT_EQ(exe_name_matches(GetParam().exe_name, {GetParam().wanted}), GetParam().matches);
}

// The rows fix that ".exe" is removed wherever it stands, not only at the end: "we.exechat.exe"
// becomes "wechat". What remains must be equal as a whole, so "xqq" and "WeChatAppEx" do not
// match.
INSTANTIATE_TEST_SUITE_P(Cases, ExeNameMatching,
                         ::testing::Values(MatchCase{{"plain"}, "WeChat.exe", "wechat", true},
                                           MatchCase{{"upper_case_exe"}, "QQ.EXE", "qq", true},
                                           MatchCase{{"wanted_with_extension"}, "QQ.exe", "qq.exe", true},
                                           MatchCase{{"every_exe_removed"}, "qq.exe.exe", "qq", true},
                                           MatchCase{{"prefix_does_not_match"}, "xqq.exe", "qq", false},
                                           MatchCase{{"longer_name"}, "WeChatAppEx.exe", "wechat", false},
                                           MatchCase{{"exe_inside_name"}, "we.exechat.exe", "wechat", true},
                                           MatchCase{{"without_extension"}, "landrop", "landrop", true}),
                         CaseName());

TEST(ProcessIdsByName, SnapshotOrderWantedNamesLowerCasedSnapshotClosed) {
    RecordingDesktop desktop;
    desktop.processes = {{10, "Weixin.exe"}, {11, "explorer.exe"}, {12, "WeChat.exe"}, {13, "WeChatAppEx.exe"}};
    // The upper-case "WEIXIN" still finds process 10, while 13 stays out because its name only
    // begins with a wanted one.
    EXPECT_EQ(process_ids_by_name(desktop, {"WEIXIN", "wechat"}), (std::vector<std::uint32_t>{10, 12}));
    EXPECT_TRUE(desktop.open_handles.empty());
    // Of four entries the first comes from the opening call and three from Process32NextW; its
    // fourth call finds the end. Stopping at a match would count fewer.
    EXPECT_EQ(desktop.count("Process32NextW"), 4u);
}

TEST(ProcessIdsByName, NoSnapshotOrNoEntryGivesNone) {
    RecordingDesktop no_snapshot;
    // A matching process is there, so the empty result can only come from the failed snapshot.
    no_snapshot.processes = {{10, "qq.exe"}};
    no_snapshot.failing = {"CreateToolhelp32Snapshot"};
    EXPECT_TRUE(process_ids_by_name(no_snapshot, {"qq"}).empty());

    RecordingDesktop empty;
    EXPECT_TRUE(process_ids_by_name(empty, {"qq"}).empty());
    // A snapshot without entries was opened all the same and has to be closed.
    EXPECT_EQ(empty.count("CloseHandle"), 1u);
    EXPECT_TRUE(empty.open_handles.empty());
}

// Each source has a drive of its own, so the path found tells which step gave it: E: the registry,
// F: the running process, C: and D: the fixed places.
const char* const wechat_folder = R"(E:\Apps\WeChat)";
const char* const wechat_in_folder_weixin = R"(E:\Apps\WeChat\Weixin.exe)";
const char* const wechat_in_folder = R"(E:\Apps\WeChat\WeChat.exe)";
const char* const running_wechat = R"(F:\Portable\WeChat.exe)";
const char* const first_candidate = R"(C:\Program Files\Tencent\WeChat\Weixin.exe)";
const char* const last_candidate = R"(D:\WeChat\WeChat.exe)";

RegistryValue text_value(const std::string& text) { return {RegistryValue::Kind::text, text}; }

// The image of the running process is not listed in files; the test adds it when running is set.
struct WeChatCase : CaseRow {
    bool running;             // a WeChat process whose image exists
    const char* weixin_key;   // InstallPath under Software\Tencent\Weixin ("" none)
    std::vector<std::string> files;
    const char* found;        // "" for none
};

class FindWeChat : public ::testing::TestWithParam<WeChatCase> {};

// Sets up the desktop from the row, searches once and compares, with an empty string standing for
// no result.
TEST_P(FindWeChat, RunningProcessThenRegistryThenFixedPlaces) {
    const WeChatCase& row = GetParam();
    RecordingDesktop desktop;
    for (const auto& file : row.files) desktop.files.insert(file);
    // Process 40 is listed in every row. Without running it has neither an image path nor a file,
    // so the search has to go past it to the registry.
    desktop.processes = {{5, "svchost.exe"}, {40, "WeChat.exe"}};
    if (row.running) {
        desktop.images[40] = running_wechat;
        desktop.files.insert(running_wechat);
    }
    // An empty string leaves the key out altogether instead of storing an empty value.
    if (*row.weixin_key) desktop.registry[R"(Software\Tencent\Weixin)"]["InstallPath"] = text_value(row.weixin_key);

    const auto found = find_wechat(desktop);
    EXPECT_EQ(found.value_or(""), row.found);
    EXPECT_TRUE(desktop.open_handles.empty()) << "a handle was left open";
}

// The early rows also provide what later steps would find, so the order alone decides the result.
// In registry_folder_empty_goes_on the key names a folder holding neither program, and the search
// must reach the fixed places. first_candidate_wins lists its files in reverse, so the winner does
// not follow from their order in the row.
INSTANTIATE_TEST_SUITE_P(
    Cases, FindWeChat,
    ::testing::Values(
        WeChatCase{{"running_process_first"}, true, wechat_folder, {wechat_in_folder, first_candidate}, running_wechat},
        WeChatCase{{"registry_weixin_before_wechat"}, false, wechat_folder, {wechat_in_folder_weixin, wechat_in_folder, first_candidate}, wechat_in_folder_weixin},
        WeChatCase{{"registry_before_candidates"}, false, wechat_folder, {wechat_in_folder, first_candidate}, wechat_in_folder},
        WeChatCase{{"registry_folder_empty_goes_on"}, false, wechat_folder, {last_candidate}, last_candidate},
        WeChatCase{{"first_candidate_wins"}, false, "", {last_candidate, first_candidate}, first_candidate},
        WeChatCase{{"nothing_anywhere"}, false, "", {}, ""}),
    CaseName());

TEST(FindWeChat, ProcessThatCannotBeOpenedIsPassedOver) {
    RecordingDesktop desktop;
    desktop.processes = {{40, "Weixin.exe"}, {41, "WeChat.exe"}};
    // Process 40 has an image path but no file behind it, so the search must go on to 41 instead
    // of giving up at the first matching name.
    desktop.images = {{40, R"(F:\gone\Weixin.exe)"}, {41, running_wechat}};
    desktop.files = {running_wechat};
    EXPECT_EQ(find_wechat(desktop).value_or(""), running_wechat);
    EXPECT_EQ(desktop.count("CloseHandle"), 3u);  // the snapshot and both processes
}

TEST(FindWeChat, RegistryKeysInOrderEachClosed) {
    RecordingDesktop desktop;
    // This key opens but has no InstallPath, so the search must close it and try the next one.
    desktop.registry[R"(Software\Tencent\WeChat)"]["Other"] = text_value("x");
    // The folder ends with a backslash, which must not be doubled in the result.
    desktop.registry[R"(Software\Tencent\Weixin)"]["InstallPath"] = text_value(R"(E:\W\)");
    // Weixin.exe is missing from the folder, so the second program name has to be tried there.
    desktop.files = {R"(E:\W\WeChat.exe)"};
    EXPECT_EQ(find_wechat(desktop).value_or(""), R"(E:\W\WeChat.exe)");
    const std::vector<std::string> registry_calls = {
        R"(RegOpenKeyExW(HKCU, "Software\Tencent\WeChat"))", R"(RegQueryValueExW("Software\Tencent\WeChat", "InstallPath"))",
        R"(RegCloseKey("Software\Tencent\WeChat"))", R"(RegOpenKeyExW(HKCU, "Software\Tencent\Weixin"))",
        R"(RegQueryValueExW("Software\Tencent\Weixin", "InstallPath"))", R"(RegCloseKey("Software\Tencent\Weixin"))"};
    std::vector<std::string> seen;
    for (const auto& call : desktop.calls)
        if (call.rfind("Reg", 0) == 0) seen.push_back(call);
    // Comparing whole lists fixes the order and the number of calls: the first key is closed
    // before the second is opened, and none is read twice.
    EXPECT_EQ(seen, registry_calls);
}

TEST(FindWeChat, ValueThatIsNotTextFailsTheSearch) {
    RecordingDesktop desktop;
    desktop.registry[R"(Software\Tencent\WeChat)"]["InstallPath"] = {RegistryValue::Kind::not_text, ""};
    EXPECT_THROW(find_wechat(desktop), std::runtime_error);
    // The exception leaves while the key is in use, so this shows that the key is released on that
    // way out too.
    EXPECT_TRUE(desktop.open_handles.empty());
}

TEST(FindQq, RegistryThenCandidatesAndANonTextValueCountsAsAbsent) {
    RecordingDesktop desktop;
    desktop.registry[R"(Software\Tencent\QQ)"]["Install"] = text_value(R"(G:\QQ)");
    // Both places hold the program, so the first result shows that the registry goes first.
    desktop.files = {R"(G:\QQ\Bin\QQ.exe)", R"(C:\Program Files\Tencent\QQ\Bin\QQ.exe)"};
    EXPECT_EQ(find_qq(desktop).value_or(""), R"(G:\QQ\Bin\QQ.exe)");

    // Only the kind of the value changes. Where find_wechat throws, find_qq goes on to the fixed
    // places.
    desktop.registry[R"(Software\Tencent\QQ)"]["Install"] = {RegistryValue::Kind::not_text, ""};
    EXPECT_EQ(find_qq(desktop).value_or(""), R"(C:\Program Files\Tencent\QQ\Bin\QQ.exe)");
    // The count covers both searches above, as they share one desktop.
    EXPECT_EQ(desktop.count("CreateToolhelp32Snapshot"), 0u) << "QQ has no running-process step";
}

struct LandropCase : CaseRow {
    const char* local_app_data;  // nullptr: not set
    const char* existing;
    const char* found;
};

class FindLandrop : public ::testing::TestWithParam<LandropCase> {};

// Each row has exactly one existing file, so a hit can only come from the place that row is about.
TEST_P(FindLandrop, FixedPlacesThenPerUserFolder) {
    RecordingDesktop desktop;
    // A null pointer leaves the variable unset, which differs from setting it to an empty text.
    if (GetParam().local_app_data) desktop.env["LOCALAPPDATA"] = GetParam().local_app_data;
    desktop.files = {GetParam().existing};
    EXPECT_EQ(find_landrop(desktop).value_or(""), GetParam().found);
}

// With LOCALAPPDATA unset, the placeholder stays in the path as literal text and that path is
// still tested, so a file of exactly that name is found. The last row sets the variable and
// provides only an unrelated file, so nothing may be found.
INSTANTIATE_TEST_SUITE_P(
    Cases, FindLandrop,
    ::testing::Values(
        LandropCase{{"program_files"}, R"(C:\Users\li\AppData\Local)", R"(C:\Program Files\LANDrop\LANDrop.exe)", R"(C:\Program Files\LANDrop\LANDrop.exe)"},
        LandropCase{{"per_user"}, R"(C:\Users\li\AppData\Local)", R"(C:\Users\li\AppData\Local\Programs\LANDrop\LANDrop.exe)", R"(C:\Users\li\AppData\Local\Programs\LANDrop\LANDrop.exe)"},
        LandropCase{{"local_app_data_unset_tested_unchanged"}, nullptr, R"(%LOCALAPPDATA%\Programs\LANDrop\LANDrop.exe)", R"(%LOCALAPPDATA%\Programs\LANDrop\LANDrop.exe)"},
        LandropCase{{"none"}, R"(C:\L)", R"(C:\elsewhere.exe)", ""}),
    CaseName());

}  // namespace
}  // namespace kitbay::test

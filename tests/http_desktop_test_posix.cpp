// The desktop routes of the Linux program over real sockets: files are really
// copied; what only Windows has (clipboard, shell, Explorer, registry, optical
// drives) answers each route's own failure message. Skipped against kitbay.exe,
// whose real desktop has its own tests.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

#include "support/accounts_fixture.h"
#include "support/case_names.h"
#include "support/temp_dir.h"

namespace kitbay::test {
namespace {

// Posts JSON to the desktop routes as admin and compares whole answers, with one small file on
// disk as the subject of the requests. The fixture writes that file afresh for each test and gives
// its path as UTF-8. A table of cases covers the routes whose answer is fixed word for word.
// Separate tests cover Explorer, whose message need only be non-empty, and the transfer, whose
// result is also examined on disk.
class HttpDesktopPosix : public AccountsFixture {
protected:
    void SetUp() override {
        // GTEST_SKIP returns from SetUp at once, so neither the base fixture nor the file is set
        // up, and GoogleTest then leaves out the test body that would use them.
        if (testing_windows_program()) GTEST_SKIP() << "the Linux program's desktop";
        AccountsFixture::SetUp();
        write_file(files_.path() / "安装包.txt", "installer bytes");
    }
    std::string file() const { return (files_.path() / "安装包.txt").u8string(); }
    TempDir files_{"kitbay-桌面"};
};

// Which path goes into the body: missing_file is the real path with ".gone" added, so the folder
// exists and only the name does not.
enum class Field { file, missing_file };

struct PosixAnswerCase : CaseRow {
    const char* route;
    // The body member that takes the path; with "" no path is sent and value is ignored.
    const char* field;
    Field value;
    const char* extra;  // further members as JSON, "" none
    const char* answer;
};

class HttpDesktopPosixAnswers : public HttpDesktopPosix, public ::testing::WithParamInterface<PosixAnswerCase> {};

TEST_P(HttpDesktopPosixAnswers, EachRouteItsOwnMessage) {
    const PosixAnswerCase& row = GetParam();
    // The further members come first and the path is added to them, so forward_no_clipboard sends
    // app_name and then filepath. Without further members the body starts as an empty object, so a
    // row with neither still posts {} and not null.
    ordered_json body = *row.extra ? parse_json_text(row.extra) : ordered_json::object();
    if (*row.field) body[row.field] = row.value == Field::file ? file() : file() + ".gone";
    const HttpResult res = admin->post_json(row.route, body);
    // A refusal is also status 200; only the success member of the body tells the two apart.
    EXPECT_EQ(res.status, 200);
    EXPECT_EQ(res.json(), parse_json_text(row.answer)) << res.body;
}

INSTANTIATE_TEST_SUITE_P(
    HttpCases, HttpDesktopPosixAnswers,
    ::testing::Values(
        PosixAnswerCase{{"install_missing"}, "/api/install_file", "filepath", Field::missing_file, "", R"({"success":false,"message":"文件不存在"})"},
        PosixAnswerCase{{"install_no_shell"}, "/api/install_file", "filepath", Field::file, "",
                        R"({"success":false,"message":"系统无法打开此文件（错误代码 31）"})"},
        PosixAnswerCase{{"copy_missing"}, "/api/copy_file", "filepath", Field::missing_file, "", R"({"success":false,"message":"文件不存在"})"},
        PosixAnswerCase{{"copy_no_clipboard"}, "/api/copy_file", "filepath", Field::file, "", R"({"success":false,"message":"无法打开剪贴板"})"},
        PosixAnswerCase{{"forward_no_clipboard"}, "/api/forward_to_app", "filepath", Field::file, R"({"app_name":"wechat"})",
                        R"({"success":false,"message":"无法打开剪贴板"})"},
        PosixAnswerCase{{"launch_qq_nowhere"}, "/api/launch_app", "", Field::file, R"({"app_name":"qq"})",
                        R"({"success":true,"launched":false,"message":"未找到 qq，请手动打开"})"},
        PosixAnswerCase{{"launch_custom_refused"}, "/api/launch_app", "custom_path", Field::file, R"({"app_name":""})",
                        R"({"success":true,"launched":false,"message":"未找到 ，请手动打开"})"},
        PosixAnswerCase{{"no_optical_drives"}, "/api/detect_optical_drives", "", Field::file, "", R"({"success":true,"drives":[]})"},
        PosixAnswerCase{{"burn_without_drive"}, "/api/burn_files", "", Field::file, R"({"file_paths":[]})",
                        R"({"success":false,"message":"未找到可用的光驱"})"}),
    CaseName());

TEST_F(HttpDesktopPosix, ExplorerCannotBeStarted) {
    const ordered_json answer = admin->post_json("/api/open_in_explorer", {{"filepath", file()}}).json();
    EXPECT_EQ(answer["success"], false);
    EXPECT_FALSE(answer["message"].get<std::string>().empty());
}

TEST_F(HttpDesktopPosix, TransferCreatesTheFoldersAndKeepsTimesAndMode) {
    const std::filesystem::path source = files_.path() / "安装包.txt";
    // Fifty hours back, so a copy stamped with the present time cannot pass for one that kept the
    // old time.
    const std::filesystem::file_time_type old_time = std::filesystem::last_write_time(source) - std::chrono::hours(50);
    std::filesystem::last_write_time(source, old_time);
    // Mode 0440 is not what a newly created file normally gets, so the comparison at the end shows
    // that the mode was carried over.
    std::filesystem::permissions(source, std::filesystem::perms::owner_read | std::filesystem::perms::group_read);
    // Neither of the two levels exists yet, so the route has to create both.
    const std::filesystem::path target = files_.path() / "新" / "更深";

    const ordered_json answer =
        admin->post_json("/api/transfer_file", {{"source_path", file()}, {"target_dir", target.u8string()}}).json();

    const std::string destination = (target / "安装包.txt").u8string();
    ordered_json expected;
    expected["success"] = true;
    expected["message"] = "转存成功：" + destination;
    expected["path"] = destination;
    EXPECT_EQ(answer, expected);
    EXPECT_EQ(read_file(target / "安装包.txt"), "installer bytes");
    EXPECT_EQ(std::filesystem::last_write_time(target / "安装包.txt"), old_time);
    EXPECT_EQ(std::filesystem::status(target / "安装包.txt").permissions(), std::filesystem::status(source).permissions());
}

TEST_F(HttpDesktopPosix, TransferIntoItsOwnFolderFailsAndKeepsTheSource) {
    // The target is the folder the source already lies in, so the destination would be the source
    // itself.
    const ordered_json answer =
        admin->post_json("/api/transfer_file", {{"source_path", file()}, {"target_dir", files_.utf8()}}).json();
    EXPECT_EQ(answer["success"], false);
    // Only the beginning is fixed; the reason after the colon may vary.
    EXPECT_EQ(answer["message"].get<std::string>().rfind("转存失败：", 0), 0u) << answer.dump();
    // A copy that opened its destination for writing before noticing would have emptied the
    // source.
    EXPECT_EQ(read_file(files_.path() / "安装包.txt"), "installer bytes");
}

}  // namespace
}  // namespace kitbay::test

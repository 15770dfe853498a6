// The folder scan over real sockets: the walk's order and depth, the forms of
// folder_path, a link loop, and a big scan that leaves other requests served.
#include "catalogue/routes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <future>
#include <map>
#include <set>
#include <thread>

#include "support/accounts_fixture.h"
#include "support/case_names.h"
#include "support/server_side_path.h"
#include "support/temp_dir.h"

namespace kitbay::test {
namespace {

namespace fs = std::filesystem;

class HttpScan : public AccountsFixture {
protected:
    // A file of `size` bytes at `relative` (parts separated by '/') below the tree.
    void make_file(const std::string& relative, std::size_t size) const {
        // u8path reads the bytes as UTF-8, which names such as "one/深/y.rar" need where the
        // platform's narrow encoding is something else.
        const fs::path path = tree.path() / fs::u8path(relative);
        fs::create_directories(path.parent_path());
        write_file(path, std::string(size, 'x'));
    }

    std::string tree_path() const { return server_side_path(tree.path()); }

    HttpResult scan(const ordered_json& folder_path) {
        return admin->post_json("/api/scan_folder", {{"folder_path", folder_path}});
    }

    // The answer's files as paths relative to the tree ('/' between parts); fails unless it succeeded.
    std::vector<std::string> scanned(const ordered_json& folder_path) {
        const HttpResult res = scan(folder_path);
        EXPECT_EQ(res.status, 200);
        const ordered_json answer = res.json();
        EXPECT_EQ(member_names(answer), (std::vector<std::string>{"success", "files"})) << res.body;
        std::vector<std::string> relative;
        // A missing "files" member becomes an empty list, so the failed check above is reported
        // and the caller's own comparison still runs.
        for (const ordered_json& file : answer.value("files", ordered_json::array())) {
            std::string path = file["path"].get<std::string>();
            const std::string start = tree_path();
            EXPECT_EQ(path.compare(0, start.size(), start), 0) << path;
            // The extra one drops the separator: with a start of "/t/k" (4 characters),
            // "/t/k/one/x.7z" is cut at 5 and leaves "one/x.7z".
            path = path.substr(start.size() + 1);
            std::replace(path.begin(), path.end(), '\\', '/');
            relative.push_back(path);
        }
        return relative;
    }

    TempDir tree{"kitbay-扫描"};
};

// Seven files go in and five come out: notes.txt and readme.md are left out, and the folder
// without files adds nothing.
TEST_F(HttpScan, WalksDepthFirstWithTheFilesOfEachFolderBeforeItsSubfolders) {
    make_file("a.exe", 1);
    // The upper-case extension shows that the answer keeps the name as stored while the type is
    // given in lower case.
    make_file("B.MSI", 22);
    make_file("notes.txt", 3);
    make_file("one/x.7z", 4);
    make_file("one/深/y.rar", 5);
    make_file("one/深/readme.md", 6);
    make_file("two/z.apk", 7);
    fs::create_directories(tree.path() / "empty");

    const HttpResult res = scan(tree_path());
    ASSERT_EQ(res.status, 200);
    const ordered_json files = res.json()["files"];
    ASSERT_EQ(files.size(), 5u) << res.body;

    const ordered_json& msi = *std::find_if(files.begin(), files.end(), [](const ordered_json& f) { return f["name"] == "B.MSI"; });
    // Members are assigned in the order the answer must have, because ordered_json objects compare
    // member by member in sequence.
    ordered_json expected_msi;
    expected_msi["path"] = server_side_join(tree_path(), "B.MSI");
    expected_msi["name"] = "B.MSI";
    expected_msi["size"] = 22;
    expected_msi["type"] = "msi";
    expected_msi["folders"] = ordered_json::array();
    EXPECT_EQ(msi, expected_msi);

    std::vector<std::string> order = scanned(tree_path());
    // The iterators at begin() + 2 below are valid only if the list is long enough, so a wrong
    // count ends the test here.
    ASSERT_EQ(order.size(), 5u);
    // The start folder's own files first, in the listing's order.
    EXPECT_EQ(std::set<std::string>(order.begin(), order.begin() + 2), (std::set<std::string>{"a.exe", "B.MSI"}));
    // Then each subfolder with everything below it, in either listing order.
    const std::vector<std::string> one_first{"one/x.7z", "one/深/y.rar", "two/z.apk"};
    // Both lists keep "one" and its subfolder together. With "one" listed first, a walk level by
    // level would give one/x.7z, two/z.apk, one/深/y.rar and match neither.
    const std::vector<std::string> two_first{"two/z.apk", "one/x.7z", "one/深/y.rar"};
    const std::vector<std::string> rest(order.begin() + 2, order.end());
    EXPECT_TRUE(rest == one_first || rest == two_first) << testing::PrintToString(order);
}

TEST_F(HttpScan, EachFileNamesTheFoldersBelowTheScannedOneDownToItsOwn) {
    make_file("top.exe", 1);
    make_file("聊天通讯/wechat.exe", 1);
    make_file("驱动程序/打印机/hp.msi", 1);
    const HttpResult res = scan(join_path(tree_path(), "", server_path_style()));
    const ordered_json answer = res.json();
    std::map<std::string, ordered_json> folders;
    for (const ordered_json& file : answer["files"]) {
        // Added last, after what the file says of itself.
        EXPECT_EQ(member_names(file).back(), "folders") << file.dump();
        folders[file["name"].get<std::string>()] = file["folders"];
    }
    // hp.msi lies two folders down and gets both names, outermost first, while a file directly in
    // the start folder gets an empty array, not a missing member.
    EXPECT_EQ(folders, (std::map<std::string, ordered_json>{{"top.exe", ordered_json::array()},
                                                            {"wechat.exe", {"聊天通讯"}},
                                                            {"hp.msi", {"驱动程序", "打印机"}}}))
        << res.body;
}

TEST_F(HttpScan, AFolderPathEndingInASeparatorGivesOneSeparatorBeforeEachName) {
    make_file("sub/tool.exe", 2);
    const std::string with_separator = join_path(tree_path(), "", server_path_style());
    const HttpResult res = scan(with_separator);
    ASSERT_EQ(res.json()["files"].size(), 1u) << res.body;
    // For a start of "/t/k/" the path must be "/t/k/sub/tool.exe"; adding a separator regardless
    // would give "/t/k//sub/tool.exe".
    EXPECT_EQ(res.json()["files"][0]["path"], with_separator + server_side_join("sub", "tool.exe"));
}

TEST_F(HttpScan, ALinkLoopIsNotEnteredAndTheWalkEnds) {
    make_file("a.exe", 1);
    make_file("inner/b.exe", 1);
    std::error_code ec;
    // The link points back at the tree's root, so a walk that followed it would meet a.exe again
    // as inner/loop/a.exe, then go on into inner/loop/inner/loop, and so on.
    fs::create_directory_symlink(tree.path(), tree.path() / "inner" / "loop", ec);
    if (ec) GTEST_SKIP() << "no symbolic links here: " << ec.message();
    std::vector<std::string> order = scanned(tree_path());
    // The exact order can be demanded because each folder has only one file, and files come before
    // subfolders.
    EXPECT_EQ(order, (std::vector<std::string>{"a.exe", "inner/b.exe"}));
}

// The start folder as the test gives it: made below the test's own tree, or a JSON value as it stands.
enum class Start { file_in_tree, missing_in_tree, value };

struct FolderPathCase : CaseRow {
    Start start;
    ordered_json value;
    const char* answer;
    ordered_json expect_folder = nullptr;  // the page's ask to be told of a file; not sent when null
};

class HttpScanFolderPath : public HttpScan, public ::testing::WithParamInterface<FolderPathCase> {};

TEST_P(HttpScanFolderPath, AnswersTheStartFolder) {
    make_file("setup.exe", 1);
    // The rows are built before any fixture exists, so a path inside the tree can only be filled
    // in here.
    ordered_json folder_path = GetParam().value;
    if (GetParam().start == Start::file_in_tree) folder_path = server_side_join(tree_path(), "setup.exe");
    if (GetParam().start == Start::missing_in_tree) folder_path = server_side_join(tree_path(), "nothing");
    ordered_json body = {{"folder_path", folder_path}};
    // false is not null, so it is sent; a row without the member tests a request that lacks it.
    if (!GetParam().expect_folder.is_null()) body["expect_folder"] = GetParam().expect_folder;
    const HttpResult res = admin->post_json("/api/scan_folder", body);
    EXPECT_EQ(res.status, 200);
    // Compares raw text, so member order and the spaces after colons and commas are part of what
    // is checked.
    EXPECT_EQ(res.body, GetParam().answer);
}

const char* const missing = R"({"success": false, "message": "文件夹不存在"})";

// 0 and an empty array are answered like empty text, as a missing folder, while 5 and an object
// are refused for not being text. A {} leaves value null, which the in-tree rows then replace.
INSTANTIATE_TEST_SUITE_P(
    HttpCases, HttpScanFolderPath,
    ::testing::Values(FolderPathCase{"names_a_file", Start::file_in_tree, {}, R"({"success": true, "files": []})"},
                      FolderPathCase{"missing_folder", Start::missing_in_tree, {}, missing},
                      FolderPathCase{"empty_text", Start::value, "", missing},
                      FolderPathCase{"null", Start::value, nullptr, missing},
                      FolderPathCase{"zero", Start::value, 0, missing},
                      FolderPathCase{"empty_array", Start::value, ordered_json::array(), missing},
                      FolderPathCase{"number", Start::value, 5,
                                     R"({"success": false, "message": "字段 folder_path 必须是文本"})"},
                      FolderPathCase{"object", Start::value, {{"a", 1}},
                                     R"({"success": false, "message": "字段 folder_path 必须是文本"})"},
                      FolderPathCase{"names_a_file_when_a_folder_is_expected", Start::file_in_tree, {},
                                     R"({"success": false, "message": "这是一个文件，请填写要扫描的文件夹"})", true},
                      FolderPathCase{"names_a_file_when_no_folder_is_expected", Start::file_in_tree, {},
                                     R"({"success": true, "files": []})", false},
                      FolderPathCase{"missing_when_a_folder_is_expected", Start::missing_in_tree, {}, missing, true}),
    CaseName());

TEST_F(HttpScan, ABigScanAndInfoBothAnswer) {
    constexpr int folders = 40;
    constexpr int files_per_folder = 25;
    for (int f = 0; f < folders; ++f)
        for (int i = 0; i < files_per_folder; ++i)
            make_file("d" + std::to_string(f) + "/f" + std::to_string(i) + (i % 2 ? ".exe" : ".txt"), 1);
    // launch::async forces a separate thread; a deferred task would not start until get(), after
    // the info request was over. The admin client is busy on that thread, so the info request uses
    // a client of its own.
    auto big_scan = std::async(std::launch::async, [this] { return scan(tree_path()); });
    HttpClient other = client();
    const HttpResult info = other.post_json("/api/info", {});
    EXPECT_EQ(info.status, 200) << info.body;
    const HttpResult res = big_scan.get();
    // Odd i from 1 to 23 gives 12 .exe files per folder, so 40 * 12 = 480. The parentheses matter:
    // 40 * 25 / 2 would be 500.
    EXPECT_EQ(res.json()["files"].size(), static_cast<std::size_t>(folders * (files_per_folder / 2))) << res.body.substr(0, 200);
}

}  // namespace
}  // namespace kitbay::test

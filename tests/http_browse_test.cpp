// The server-side folder browser over real sockets: the drive list, one
// folder's listing with the parent entry first, the installer listing, and
// the data-directory route that answers as the browser does.
#include "catalogue/routes.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "support/accounts_fixture.h"
#include "support/case_names.h"
#include "support/server_side_path.h"
#include "support/temp_dir.h"

namespace kitbay::test {
namespace {

namespace fs = std::filesystem;

// Gives each test a small folder tree of its own and builds the entries that the routes should
// return for it. Expected paths go through server_side_path and server_side_join, because the
// server may name the same folder in Windows style when it runs under Wine. Tests compare these
// entries with the parsed answers.
class HttpBrowse : public AccountsFixture {
protected:
    void SetUp() override {
        // The base set-up has to be called by hand, since this override replaces it, and the tests
        // depend on what it prepares, such as `admin`.
        AccountsFixture::SetUp();
        fs::create_directories(tree.path() / fs::u8path("子目录"));
        // The contents matter by length: "abc" and "12345" are the sizes 3 and 5 expected in the
        // installer listing. The text file is there to be left out of that listing.
        write_file(tree.path() / "a.exe", "abc");
        write_file(tree.path() / "Big.MSI", "12345");
        write_file(tree.path() / "notes.txt", "n");
    }

    // `current` is a JSON value and not a string, so that a test can also send a wrong type such
    // as the number 7.
    HttpResult browse(const std::string& route, const ordered_json& current) {
        return admin->post_json(route, {{"current", current}});
    }

    std::string tree_path() const { return server_side_path(tree.path()); }

    // Members are added in the order in which the routes send them; keep that order when adding
    // one, because the entries are compared as ordered JSON.
    ordered_json item(const std::string& name, bool is_dir) const {
        ordered_json entry;
        entry["name"] = name;
        entry["path"] = server_side_join(tree_path(), name);
        entry["is_dir"] = is_dir;
        return entry;
    }

    // The type is the extension in lower case without its dot, so "Big.MSI" is expected with type
    // "msi" while its name keeps its capitals.
    ordered_json installer(const std::string& name, int size, const std::string& type) const {
        ordered_json entry = item(name, false);
        entry["size"] = size;
        entry["type"] = type;
        return entry;
    }

    ordered_json parent_entry() const {
        ordered_json entry;
        entry["name"] = "..";
        entry["path"] = server_side_path(tree.path().parent_path());
        entry["is_dir"] = true;
        return entry;
    }

    // The name contains Chinese characters so that each path sent and returned in these tests has
    // to survive conversion between UTF-8 and the file system's own form.
    TempDir tree{"kitbay-浏览"};
};

// The items after the first, by name: the listing's order is the file system's.
std::map<std::string, ordered_json> by_name(const ordered_json& items) {
    std::map<std::string, ordered_json> named;
    // Starts at 1 because item 0 is the parent entry, which the tests check on its own. Two
    // entries of one name would collapse into one here, which is why the tests also assert the
    // number of items.
    for (std::size_t i = 1; i < items.size(); ++i) named[items[i]["name"].get<std::string>()] = items[i];
    return named;
}

TEST_F(HttpBrowse, ListsEveryEntryAfterTheParentEntry) {
    const HttpResult res = browse("/api/select_folder", tree_path());
    ASSERT_EQ(res.status, 200);
    const ordered_json answer = res.json();
    EXPECT_EQ(member_names(answer), (std::vector<std::string>{"success", "items", "current"})) << res.body;
    EXPECT_EQ(answer["current"], tree_path());
    // The parent entry plus one folder and three files. The assertion is fatal because the next
    // line reads item 0.
    ASSERT_EQ(answer["items"].size(), 5u) << res.body;
    EXPECT_EQ(answer["items"][0], parent_entry());
    const std::map<std::string, ordered_json> expected{{"子目录", item("子目录", true)},
                                                       {"a.exe", item("a.exe", false)},
                                                       {"Big.MSI", item("Big.MSI", false)},
                                                       {"notes.txt", item("notes.txt", false)}};
    EXPECT_EQ(by_name(answer["items"]), expected);
}

TEST_F(HttpBrowse, ListsFoldersAndInstallersOnlyWithTheirSizeAndType) {
    const HttpResult res = browse("/api/select_installer_file", tree_path());
    ASSERT_EQ(res.status, 200);
    const ordered_json answer = res.json();
    EXPECT_EQ(answer["current"], tree_path());
    // One fewer than in the plain listing: notes.txt is neither a folder nor an installer.
    ASSERT_EQ(answer["items"].size(), 4u) << res.body;
    EXPECT_EQ(answer["items"][0], parent_entry());
    const std::map<std::string, ordered_json> expected{{"子目录", item("子目录", true)},
                                                       {"a.exe", installer("a.exe", 3, "exe")},
                                                       {"Big.MSI", installer("Big.MSI", 5, "msi")}};
    EXPECT_EQ(by_name(answer["items"]), expected);
}

// A dangling link is an installer whose size cannot be read. Wine does not list
// one at all, so this runs where the server sees the POSIX file system.
TEST_F(HttpBrowse, AnInstallerWhoseSizeCannotBeReadHasSizeZero) {
    if (server_path_style() != PathStyle::posix) GTEST_SKIP() << "Wine does not list a dangling link";
    std::error_code ec;
    // The target gone.exe is never created, which makes the link dangle. The error_code overload
    // lets a system without symbolic links skip the test instead of failing it with an exception.
    fs::create_symlink(tree.path() / "gone.exe", tree.path() / "broken.exe", ec);
    if (ec) GTEST_SKIP() << "no symbolic links here: " << ec.message();
    const HttpResult res = browse("/api/select_installer_file", tree_path());
    const auto items = by_name(res.json()["items"]);
    // Checked first because at() throws on a missing name, which would hide the body printed here.
    ASSERT_EQ(items.count("broken.exe"), 1u) << res.body;
    EXPECT_EQ(items.at("broken.exe"), installer("broken.exe", 0, "exe"));
}

// A folder that does not exist is still a success, and the way up is worked out from the path
// alone. The user can thus step back from a stale path instead of being stuck on an error.
TEST_F(HttpBrowse, AMissingFolderGivesThePlaceAboveOnly) {
    const std::string missing = server_side_join(tree_path(), "没有");
    for (const char* route : {"/api/select_folder", "/api/select_installer_file"}) {
        const HttpResult res = browse(route, missing);
        ordered_json parent;
        parent["name"] = "..";
        parent["path"] = tree_path();
        parent["is_dir"] = true;
        ordered_json expected;
        expected["success"] = true;
        expected["items"] = ordered_json::array({parent});
        expected["current"] = missing;
        EXPECT_EQ(res.body, single_line_text(expected)) << route;
    }
}

TEST_F(HttpBrowse, ARootHasNoParentEntry) {
    const std::string root = server_path_style() == PathStyle::windows ? "C:\\" : "/";
    const HttpResult res = browse("/api/select_folder", root);
    const ordered_json items = res.json()["items"];
    // Without this check an empty listing would pass, as the loop below would have nothing to look
    // at.
    ASSERT_FALSE(items.empty()) << res.body;
    for (const ordered_json& entry : items) EXPECT_NE(entry["name"], "..") << res.body;
}

// The answer names the field that is wrong. Null and false are not treated this way: they count as
// empty and list the drives.
TEST_F(HttpBrowse, ACurrentThatIsNotTextFails) {
    const HttpResult res = browse("/api/select_folder", 7);
    EXPECT_EQ(res.status, 200);
    EXPECT_EQ(res.body, R"({"success": false, "message": "字段 current 必须是文本"})");
}

struct DriveListCase : CaseRow {
    const char* route;
    ordered_json body;
};

class HttpBrowseDrives : public HttpBrowse, public ::testing::WithParamInterface<DriveListCase> {};

TEST_P(HttpBrowseDrives, AnEmptyCurrentListsTheDrives) {
    // Posts the row's body directly, because browse() always sends a `current` member and two of
    // the rows must leave it out.
    const HttpResult res = admin->post_json(GetParam().route, GetParam().body);
    ASSERT_EQ(res.status, 200);
    const ordered_json answer = res.json();
    EXPECT_EQ(member_names(answer), (std::vector<std::string>{"success", "drives", "current"})) << res.body;
    EXPECT_EQ(answer["success"], true);
    EXPECT_EQ(answer["current"], "");
    const ordered_json drives = answer["drives"];
    if (server_path_style() == PathStyle::posix) {
        EXPECT_EQ(drives, ordered_json::parse(R"([{"name": "/", "path": "/", "is_dir": true}])")) << res.body;
        return;
    }
    // Wine gives every prefix C: for its Windows folder and Z: for the Linux root.
    std::string letters;
    for (const ordered_json& drive : drives) {
        // The drive letter is taken from the path, and the whole entry is then rebuilt from it:
        // "C:\" must come with the name "C盘". The letters are collected to check their order after
        // the loop.
        const std::string letter = drive["path"].get<std::string>().substr(0, 1);
        ordered_json expected;
        expected["name"] = letter + "盘";
        expected["path"] = letter + ":\\";
        expected["is_dir"] = true;
        EXPECT_EQ(drive, expected);
        letters += letter;
    }
    EXPECT_TRUE(std::is_sorted(letters.begin(), letters.end())) << letters;
    EXPECT_NE(letters.find('C'), std::string::npos) << letters;
    EXPECT_NE(letters.find('Z'), std::string::npos) << letters;
}

INSTANTIATE_TEST_SUITE_P(
    HttpCases, HttpBrowseDrives,
    ::testing::Values(DriveListCase{"folder_no_field", "/api/select_folder", ordered_json::object()},
                      DriveListCase{"folder_empty_text", "/api/select_folder", {{"current", ""}}},
                      DriveListCase{"folder_null", "/api/select_folder", {{"current", nullptr}}},
                      DriveListCase{"folder_false", "/api/select_folder", {{"current", false}}},
                      DriveListCase{"installer_no_field", "/api/select_installer_file", ordered_json::object()},
                      DriveListCase{"data_dir_empty_text", "/api/change_data_dir", {{"current", ""}}}),
    CaseName());

// Both routes get the same body, once without a folder and once with one, and must answer with
// identical text. The data path is read before and after, because the route's name suggests a
// change that must not happen.
TEST_F(HttpBrowse, TheDataDirectoryRouteAnswersAsTheBrowserAndChangesNothing) {
    const std::string data_path_before = admin->get("/api/get_data_path").body;
    for (const ordered_json& body : {ordered_json::object(), ordered_json{{"current", tree_path()}}}) {
        EXPECT_EQ(admin->post_json("/api/change_data_dir", body).body, admin->post_json("/api/select_folder", body).body)
            << body.dump();
    }
    EXPECT_EQ(admin->get("/api/get_data_path").body, data_path_before);
}

// A local administrator is missing on purpose: that caller is allowed, and the test above covers
// it.
enum class Caller { admin_remote, viewer_local, viewer_remote };

struct DataDirRefusalCase : CaseRow {
    Caller caller;
    const char* message;
};

class HttpBrowseDataDirRefusal : public HttpBrowse, public ::testing::WithParamInterface<DataDirRefusalCase> {};

// The administrator check comes first: a viewer hears that, wherever it is.
TEST_P(HttpBrowseDataDirRefusal, RefusesAllButALocalAdministrator) {
    const bool viewer = GetParam().caller != Caller::admin_remote;
    // The account is created only for the viewer rows; the remote administrator signs in with the
    // seed account.
    if (viewer) add_user("li", "li-pass");
    const std::string source = GetParam().caller == Caller::viewer_local ? "127.0.0.1" : remote_source;
    HttpClient caller = viewer ? logged_in("li", "li-pass", source) : logged_in("admin", seed_admin_password, source);
    const HttpResult res = caller.post_json("/api/change_data_dir", {{"current", tree_path()}});
    EXPECT_EQ(res.status, 403);
    ordered_json refusal;
    refusal["success"] = false;
    refusal["message"] = GetParam().message;
    // This refusal carries the status a second time in its body, unlike the plain two-member
    // answers that come with status 200.
    refusal["code"] = 403;
    EXPECT_EQ(res.body, single_line_text(refusal));
}

// The local viewer is the row that separates the two checks: it passes the one on the address and
// still gets "无权限". The remote viewer fails both and hears the same message, which fixes their
// order.
INSTANTIATE_TEST_SUITE_P(
    HttpCases, HttpBrowseDataDirRefusal,
    ::testing::Values(DataDirRefusalCase{"admin_remote", Caller::admin_remote, "此操作仅限服务端执行"},
                      DataDirRefusalCase{"viewer_local", Caller::viewer_local, "无权限"},
                      DataDirRefusalCase{"viewer_remote", Caller::viewer_remote, "无权限"}),
    CaseName());

}  // namespace
}  // namespace kitbay::test

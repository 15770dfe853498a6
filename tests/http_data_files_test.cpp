// Data files over real sockets: stored and fetched as text with CR LF on
// disk, kept inside the data directory, the server's own records out of
// reach, and files removed anywhere else.
#include <gtest/gtest.h>

#include <filesystem>

#include "server/files/document_limit.h"
#include "support/accounts_fixture.h"
#include "support/case_names.h"
#include "support/server_files.h"
#include "support/temp_dir.h"

namespace kitbay::test {
namespace {

namespace fs = std::filesystem;

// "<error>" stands for an error text: not empty and none of the routes' own messages.
void expect_message(const ordered_json& answer, const std::string& expected) {
    // A missing message reads as "", so it fails both kinds of row: it equals no expected text and
    // it is not an error text either.
    const std::string message = answer.value("message", "");
    if (expected != "<error>") {
        EXPECT_EQ(message, expected);
        return;
    }
    // The wording of error texts is left open, but the two fixed messages are ruled out. Otherwise
    // a row expecting a failed read would also pass if the file were simply reported as missing.
    EXPECT_FALSE(message.empty());
    EXPECT_NE(message, "文件不存在");
    EXPECT_NE(message, "文件名不能为空");
}

// Two names for one folder are at work here: server->data_dir() is where the test looks on disk,
// and data_dir is the text that the server uses in its answers.
class HttpDataFiles : public AccountsFixture {
protected:
    void SetUp() override {
        // The base SetUp has to come first, because the next line already needs the admin client.
        AccountsFixture::SetUp();
        data_dir = admin->get("/api/get_data_path").json()["data_dir"].get<std::string>();
    }

    // Both helpers act as the administrator; tests about viewers call the routes through a client
    // of their own.
    HttpResult save(const ordered_json& body) { return admin->post_json("/api/save_local", body); }
    HttpResult read(const ordered_json& body) { return admin->post_json("/api/read_local", body); }

    // The server's data directory as it names it.
    std::string data_dir;
};

// Stored with LF, the text lies on disk with CR LF and comes back with LF. The file is read
// directly in between, since a round trip alone would not show the conversion.
TEST_F(HttpDataFiles, TextComesBackAsStoredAndLiesOnDiskWithCrLf) {
    const std::string text = "{\n  \"software\": [\"安装包\"]\n}\n";
    const HttpResult saved = save({{"filename", "app_data.json"}, {"content", text}});
    EXPECT_EQ(saved.json(), ordered_json({{"success", true}, {"path", server_join(data_dir, "app_data.json")}}));
    EXPECT_EQ(read_file(server->data_dir() / "app_data.json"), "{\r\n  \"software\": [\"安装包\"]\r\n}\r\n");

    const HttpResult fetched = read({{"filename", "app_data.json"}});
    // The names are compared as a list, so a further member or another order fails.
    EXPECT_EQ(member_names(fetched.json()), (std::vector<std::string>{"success", "content", "path"}));
    EXPECT_EQ(fetched.json()["content"], text);
    EXPECT_EQ(fetched.json()["path"], server_join(data_dir, "app_data.json"));
}

TEST_F(HttpDataFiles, ReadingTurnsEveryCarriageReturnIntoALineFeedAndKeepsTheByteOrderMark) {
    // Written straight to disk, so that storing cannot convert the text first. The literal is
    // split after \xBF because the letter a is a hexadecimal digit and would be read as part of
    // the escape.
    write_data_file("notes.txt", "\xEF\xBB\xBF" "a\r\nb\rc\n");
    // CR LF becomes one line feed, not two, and a lone CR becomes one as well. The three bytes of
    // the byte order mark stay in front.
    EXPECT_EQ(read({{"filename", "notes.txt"}}).json()["content"], "\xEF\xBB\xBF" "a\nb\nc\n");
}

TEST_F(HttpDataFiles, AViewerReadsButMayNotStore) {
    add_user("viewer1", "viewer-pw");
    write_data_file("notes.txt", "hello");
    HttpClient viewer = logged_in("viewer1", "viewer-pw", remote_source);
    EXPECT_EQ(viewer.post_json("/api/read_local", {{"filename", "notes.txt"}}).json()["content"], "hello");
    // Lacking the right gives status 403, unlike the failures in the rows below, which answer 200
    // with success false.
    const HttpResult refused = viewer.post_json("/api/save_local", {{"filename", "notes.txt"}, {"content", "x"}});
    EXPECT_EQ(refused.status, 403);
    EXPECT_EQ(read_file(server->data_dir() / "notes.txt"), "hello");
}

// One request that must fail, with the message it must give.
struct OutcomeCase : CaseRow {
    const char* route;
    // The body, as JSON text.
    const char* body;
    // The expected message; "<error>" for any error text other than the known ones.
    const char* message;
};

class HttpDataFileOutcomes : public HttpDataFiles, public ::testing::WithParamInterface<OutcomeCase> {};

// What lies in the data directory before each row: notes.txt, the folder
// sub/ and a file that is not UTF-8; none of it may change on a failure.
TEST_P(HttpDataFileOutcomes, AnswerAndLeaveTheFilesAsTheyWere) {
    const OutcomeCase& row = GetParam();
    // Holds CR LF already, so even a rewrite that only converted line ends would be noticed.
    write_data_file("notes.txt", "old\r\n");
    fs::create_directories(server->data_dir() / "sub");
    // Not UTF-8: 0xD6 opens a two-byte sequence, but 0xD0 is no continuation byte.
    write_data_file("gbk.txt", "\xD6\xD0\xCE\xC4");
    // The body is parsed from text, which lets a row send null, 0, false or [] as the name, or
    // leave it out.
    const HttpResult res = admin->post_json(row.route, parse_json_text(row.body));
    EXPECT_EQ(res.status, 200);
    const ordered_json answer = res.json();
    EXPECT_EQ(answer["success"], false) << res.body;
    expect_message(answer, row.message);
    EXPECT_EQ(read_file(server->data_dir() / "notes.txt"), "old\r\n");
    // A failed save into missing/ must not have created the folder on its way.
    EXPECT_FALSE(fs::exists(server->data_dir() / "missing"));
}

// A name that is absent, "", null, 0, false or [] counts as empty and gets the fixed message; the
// number 5 does not and ends as an error text. Content that is null or an object is an error as
// well, whereas leaving it out is allowed, as a later test shows. A missing folder reads as a
// missing file, but storing into it is an error.
INSTANTIATE_TEST_SUITE_P(
    HttpCases, HttpDataFileOutcomes,
    ::testing::Values(
        OutcomeCase{"save_name_missing", "/api/save_local", R"({"content": "x"})", "文件名不能为空"},
        OutcomeCase{"save_name_empty", "/api/save_local", R"({"filename": "", "content": "x"})", "文件名不能为空"},
        OutcomeCase{"save_name_null", "/api/save_local", R"({"filename": null})", "文件名不能为空"},
        OutcomeCase{"save_name_zero", "/api/save_local", R"({"filename": 0})", "文件名不能为空"},
        OutcomeCase{"save_name_number", "/api/save_local", R"({"filename": 5, "content": "x"})", "<error>"},
        OutcomeCase{"save_content_null", "/api/save_local", R"({"filename": "notes.txt", "content": null})",
                    "<error>"},
        OutcomeCase{"save_content_object", "/api/save_local", R"({"filename": "notes.txt", "content": {}})",
                    "<error>"},
        OutcomeCase{"save_into_missing_subfolder", "/api/save_local",
                    R"({"filename": "missing/notes.txt", "content": "x"})", "<error>"},
        OutcomeCase{"save_over_a_folder", "/api/save_local", R"({"filename": "sub", "content": "x"})", "<error>"},
        OutcomeCase{"read_name_missing", "/api/read_local", R"({})", "文件名不能为空"},
        OutcomeCase{"read_name_false", "/api/read_local", R"({"filename": false})", "文件名不能为空"},
        OutcomeCase{"read_name_empty_array", "/api/read_local", R"({"filename": []})", "文件名不能为空"},
        OutcomeCase{"read_missing_file", "/api/read_local", R"({"filename": "nothing.json"})", "文件不存在"},
        OutcomeCase{"read_in_missing_subfolder", "/api/read_local", R"({"filename": "missing/a.json"})",
                    "文件不存在"},
        OutcomeCase{"read_a_folder", "/api/read_local", R"({"filename": "sub"})", "<error>"},
        OutcomeCase{"read_not_utf8", "/api/read_local", R"({"filename": "gbk.txt"})", "<error>"}),
    CaseName());

struct SizeCase : CaseRow {
    // 64 bits wide, because a row goes beyond 4 GiB.
    std::uint64_t size;
};

class HttpDataFileSizes : public HttpDataFiles, public ::testing::WithParamInterface<SizeCase> {};

// Data files are documents: a viewer's read of an installer in uploads/ is
// refused on its size, before anything of it is held. The files are sparse.
TEST_P(HttpDataFileSizes, AFileBeyondTheDocumentLimitIsNotRead) {
    add_user("viewer1", "viewer-pw");
    HttpClient viewer = logged_in("viewer1", "viewer-pw", remote_source);
    const fs::path big = server->data_dir() / "uploads" / "big.zip";
    // Created empty and then stretched, so that no gigabytes have to be written.
    write_file(big, "");
    fs::resize_file(big, GetParam().size);
    // The whole answer is compared, so it can carry neither content nor a path.
    EXPECT_EQ(viewer.post_json("/api/read_local", {{"filename", "uploads/big.zip"}}).json(),
              ordered_json({{"success", false}, {"message", "文件超过 64 MB，不能读取"}}));
}

// document_limit + 1 is the smallest size that must be refused. The other row is 5 * 2^30 =
// 5368709120 bytes; the ull suffix is needed because the shift would overflow an int.
INSTANTIATE_TEST_SUITE_P(HttpCases, HttpDataFileSizes,
                         ::testing::Values(SizeCase{"one_byte_over", document_limit + 1},
                                           SizeCase{"installer_of_5_gib", 5ull << 30}),
                         CaseName());

// Together with save_into_missing_subfolder above this fixes the rule: a subfolder is used if it
// exists, but storing does not create it.
TEST_F(HttpDataFiles, StoringWithoutContentWritesAnEmptyFileIntoAnExistingSubfolder) {
    fs::create_directories(server->data_dir() / "backup");
    const HttpResult saved = save({{"filename", "backup/empty.json"}});
    EXPECT_EQ(saved.json()["path"], server_join(data_dir, "backup/empty.json"));
    EXPECT_EQ(read_file(server->data_dir() / "backup" / "empty.json"), "");
}

// How each refused name is to be set up and which routes it is tried on.
enum class Setup {
    // Nothing is prepared: the name must be refused by its form alone, whether or not such a file
    // exists.
    nothing,
    // link.json in the data directory points to outside.json, so the name looks harmless and only
    // its target lies outside.
    link_out,
    // The link is a folder on the way, linkdir, and the file asked for in it does not exist.
    link_to_folder_out,
    link_to_record,
    // The target does not exist, so a store that followed the link would create it outside the
    // data directory.
    dangling_link,
    // hard.json is a second name of users.json itself. Resolving the path does not reveal this, as
    // it would for a symbolic link; the file's identity has to be compared.
    hard_link_to_record,
    link_to_server_temp_file,
    // Copies of records under a longer name, which hold the same data and are refused like the
    // records.
    set_aside_records,
    archive_file,
    // The identity rule of hard_link_to_record, applied to a month of the log archive.
    hard_link_to_archive,
    // The link stays inside the data directory but leads below logs/, where nothing may be stored
    // either.
    link_into_archive_subfolder
};
// Names the system of the server under test, as server_runs_windows() reports it; rows for the
// other system are skipped.
enum class Only { any, windows, posix };

struct RefusalCase : CaseRow {
    // "<outside>" stands for the absolute path of a file outside the data
    // directory, "<record>" for the absolute path of users.json.
    const char* name;
    // One of the two texts below, invalid or record, so a row also fixes which of the two reasons
    // is reported.
    const char* message;
    Setup setup;
    Only only;
};

// Each row is tried three times: stored by the administrator, then read by the administrator and
// by a viewer.
class HttpDataFileRefusals : public HttpDataFiles, public ::testing::WithParamInterface<RefusalCase> {};

// Refused names read nothing, store nothing and leave every file as it was.
TEST_P(HttpDataFileRefusals, AreRefusedByEveryRouteWithoutASideEffect) {
    const RefusalCase& row = GetParam();
    if (row.only == Only::windows && !server_runs_windows()) GTEST_SKIP() << "a Windows form";
    if (row.only == Only::posix && server_runs_windows()) GTEST_SKIP() << "a POSIX form";
    // Bait outside the data directory: the file shows whether something was overwritten, and the
    // empty folder whether something was added.
    const fs::path outside = server->app_dir() / "outside.json";
    write_file(outside, "outside");
    fs::create_directories(server->app_dir() / "outside_dir");
    add_user("viewer1", "viewer-pw");  // users.json is written with the first account saved
    HttpClient viewer = logged_in("viewer1", "viewer-pw", remote_source);
    const fs::path data = server->data_dir();
    const fs::path old_archive = data / "logs" / "operations-2024-01.jsonl";
    const std::string archived_line = "{\"time\":\"2024-01-02 03:04:05\"}\n";
    // Turns false where the system will not make the link. The row is then skipped, since without
    // its link it would test something else.
    bool made = true;
    switch (row.setup) {
        case Setup::nothing: break;
        case Setup::link_out: made = make_symlink(outside, data / "link.json"); break;
        case Setup::link_to_folder_out: made = make_symlink(server->app_dir() / "outside_dir", data / "linkdir"); break;
        case Setup::link_to_record: made = make_symlink(data / "users.json", data / "link.json"); break;
        case Setup::dangling_link: made = make_symlink(server->app_dir() / "nothing.json", data / "link.json"); break;
        case Setup::link_to_server_temp_file:
            // The target is made first so that the link is not a dangling one: the refusal then
            // rests on the name of the file it leads to.
            write_file(data / ".kitbay-tmp-1-1", "partial");
            made = make_symlink(data / ".kitbay-tmp-1-1", data / "link.json");
            break;
        case Setup::hard_link_to_record: {
            // The overload with an error code does not throw, so a file system without hard links
            // leads to a skip and not to a failure.
            std::error_code ec;
            fs::create_hard_link(data / "users.json", data / "hard.json", ec);
            made = !ec;
            break;
        }
        case Setup::set_aside_records:
            // What the server leaves when a record could not be read: a copy of it.
            write_file(data / "users.json.unreadable-20240102-030405", read_file(data / "users.json"));
            // Carries a further -2 after the time, a form that has to be recognised as well.
            write_file(data / "operation_logs.json.unreadable-20240102-030405-2", "[]");
            break;
        case Setup::archive_file:
            write_file(old_archive, archived_line);
            break;
        case Setup::hard_link_to_archive: {
            write_file(old_archive, archived_line);
            std::error_code ec;
            fs::create_hard_link(old_archive, data / "hard.json", ec);
            made = !ec;
            break;
        }
        case Setup::link_into_archive_subfolder:
            // The subfolder must exist for the link to lead somewhere; new.json in it is not
            // created, so the row covers a name that is still free.
            fs::create_directories(data / "logs" / "old");
            made = make_symlink(data / "logs" / "old", data / "linkdir");
            break;
    }
    if (!made) GTEST_SKIP() << "links cannot be made here";

    std::string name = row.name;
    // These paths are known only once the server runs, so the rows carry placeholders. server_path
    // gives the path in the form that the server understands.
    if (name == "<outside>") name = server_path(outside);
    if (name == "<record>") name = server_path(data / "users.json");
    // Taken after the account was added and the viewer logged in, so that whatever those steps
    // wrote is already part of the picture to compare with.
    const std::string users_with_viewer = read_file(data / "users.json");
    const std::string log_with_viewer = read_file(data / "operation_logs.json");

    // Compared as a whole object: a refusal that also carried content or a path would fail.
    const ordered_json refusal = {{"success", false}, {"message", row.message}};
    // The content is valid JSON, so the refusal cannot be put down to what was to be stored.
    EXPECT_EQ(save({{"filename", name}, {"content", "[]"}}).json(), refusal) << "save_local";
    EXPECT_EQ(read({{"filename", name}}).json(), refusal) << "read_local";
    EXPECT_EQ(viewer.post_json("/api/read_local", {{"filename", name}}).json(), refusal) << "read_local by a viewer";

    // Compared after all three requests, so a store that reported a refusal but wrote all the same
    // would be caught.
    EXPECT_EQ(read_file(data / "users.json"), users_with_viewer);
    EXPECT_EQ(read_file(data / "operation_logs.json"), log_with_viewer);
    EXPECT_EQ(read_file(outside), "outside");
    // The archive file exists only in the rows that prepare it.
    if (fs::exists(old_archive)) {
        EXPECT_EQ(read_file(old_archive), archived_line);
    }
    // Would exist if the store had followed the dangling link.
    EXPECT_FALSE(fs::exists(server->app_dir() / "nothing.json"));
    // Would hold a.json if the store had gone through linkdir.
    EXPECT_TRUE(fs::is_empty(server->app_dir() / "outside_dir"));
}

// For names that leave the data directory, are absolute, or have a form that is not accepted.
const char* const invalid = "文件路径无效";
// For names that stay inside the data directory but reach one of the server's own records, by
// whatever spelling or link.
const char* const record = "不能访问系统数据文件";

// The path is resolved before it is judged: "sub/../Users.Json" comes down to users.json in other
// letter case and is a record, although sub does not exist. The absolute path of that same file is
// invalid instead, because its form is refused. Names not yet there are refused too, so a caller
// cannot plant a record. The Windows rows rely on that system dropping a trailing dot or space and
// on ::$DATA meaning the file's main content.
INSTANTIATE_TEST_SUITE_P(
    HttpCases, HttpDataFileRefusals,
    ::testing::Values(
        RefusalCase{"accounts", "users.json", record, Setup::nothing, Only::any},
        RefusalCase{"log", "operation_logs.json", record, Setup::nothing, Only::any},
        RefusalCase{"accounts_upper_case", "USERS.JSON", record, Setup::nothing, Only::any},
        RefusalCase{"accounts_dot_slash", "./users.json", record, Setup::nothing, Only::any},
        RefusalCase{"accounts_through_subfolder", "sub/../Users.Json", record, Setup::nothing, Only::any},
        RefusalCase{"accounts_absolute", "<record>", invalid, Setup::nothing, Only::any},
        RefusalCase{"climbing_out", "../outside.json", invalid, Setup::nothing, Only::any},
        RefusalCase{"climbing_out_deeper", "sub/../../outside.json", invalid, Setup::nothing, Only::any},
        RefusalCase{"the_folder_itself", ".", invalid, Setup::nothing, Only::any},
        RefusalCase{"absolute_outside", "<outside>", invalid, Setup::nothing, Only::any},
        RefusalCase{"link_pointing_out", "link.json", invalid, Setup::link_out, Only::any},
        RefusalCase{"link_to_folder_outside", "linkdir/a.json", invalid, Setup::link_to_folder_out, Only::any},
        RefusalCase{"link_to_accounts", "link.json", record, Setup::link_to_record, Only::any},
        // Wine shows a Linux link to nothing as nothing at all (a store replaces the link
        // itself, never its target); Windows' own links are reparse points and refused.
        RefusalCase{"dangling_link", "link.json", invalid, Setup::dangling_link, Only::posix},
        RefusalCase{"hard_link_to_accounts", "hard.json", record, Setup::hard_link_to_record, Only::any},
        // A start removes files of the server's temporary form.
        RefusalCase{"server_temp_name", ".kitbay-tmp-1-1", invalid, Setup::nothing, Only::any},
        RefusalCase{"server_temp_name_upper_case", ".KITBAY-TMP-1-1", invalid, Setup::nothing, Only::any},
        RefusalCase{"link_to_server_temp_file", "link.json", invalid, Setup::link_to_server_temp_file, Only::any},
        RefusalCase{"set_aside_accounts", "users.json.unreadable-20240102-030405", record, Setup::set_aside_records,
                    Only::any},
        RefusalCase{"set_aside_log_upper_case", "OPERATION_LOGS.JSON.unreadable-20240102-030405-2", record,
                    Setup::set_aside_records, Only::any},
        RefusalCase{"set_aside_accounts_not_yet_there", "users.json.unreadable-20991231-235959", record, Setup::nothing,
                    Only::any},
        RefusalCase{"archive_month", "logs/operations-2024-01.jsonl", record, Setup::archive_file, Only::any},
        RefusalCase{"archive_month_not_yet_there", "logs/operations-2099-01.jsonl", record, Setup::nothing, Only::any},
        RefusalCase{"archive_upper_case", "LOGS/operations-2024-01.jsonl", record, Setup::archive_file, Only::any},
        RefusalCase{"archive_through_subfolder", "sub/../logs/new.jsonl", record, Setup::nothing, Only::any},
        RefusalCase{"archive_folder_itself", "logs", record, Setup::nothing, Only::any},
        RefusalCase{"hard_link_to_archive", "hard.json", record, Setup::hard_link_to_archive, Only::any},
        RefusalCase{"link_into_archive_subfolder", "linkdir/new.json", record, Setup::link_into_archive_subfolder,
                    Only::any},
        RefusalCase{"accounts_backslashes", "sub\\..\\users.json", record, Setup::nothing, Only::windows},
        RefusalCase{"accounts_trailing_dot", "users.json.", record, Setup::nothing, Only::windows},
        RefusalCase{"accounts_trailing_space", "users.json ", record, Setup::nothing, Only::windows},
        RefusalCase{"accounts_data_stream", "users.json::$DATA", record, Setup::nothing, Only::windows},
        RefusalCase{"stream_of_a_file", "notes.txt:hidden", invalid, Setup::nothing, Only::windows},
        RefusalCase{"device_name", "CON", invalid, Setup::nothing, Only::windows},
        RefusalCase{"device_with_extension", "nul.json", invalid, Setup::nothing, Only::windows},
        RefusalCase{"drive_relative", "C:outside.json", invalid, Setup::nothing, Only::windows},
        RefusalCase{"unc_share", "\\\\127.0.0.1\\c$\\outside.json", invalid, Setup::nothing, Only::windows},
        RefusalCase{"long_path_prefix", "\\\\?\\C:\\outside.json", invalid, Setup::nothing, Only::windows},
        RefusalCase{"root_relative", "\\outside.json", invalid, Setup::nothing, Only::windows},
        RefusalCase{"trailing_dot", "notes.txt.", invalid, Setup::nothing, Only::windows},
        RefusalCase{"absolute_posix", "/etc/hostname", invalid, Setup::nothing, Only::posix}),
    CaseName());

// Which path a row deletes. The paths are built in the test, since they depend on where the server
// runs; given takes the row's own JSON text instead.
enum class Target { given, installer, folder, accounts, accounts_upper_case, log, accounts_hard_link,
                    accounts_link, accounts_trailing_dot, accounts_stream, network_share, set_aside_accounts,
                    archive_month, archive_subfolder_file };

struct DeleteCase : CaseRow {
    // Any value but given leaves the next field unused.
    Target target;
    // The body's filepath member as JSON text, for Target::given; "" leaves it out.
    const char* given;
    const char* message;  // "<error>": an error text
    // Both the success expected in the answer and whether the installer is gone afterwards.
    bool removed;
    Only only;
};

class HttpDeleteFile : public HttpDataFiles, public ::testing::WithParamInterface<DeleteCase> {};

// Prepares the same files for each row, names one of them in the request and then checks them all,
// so that a deletion that goes too far shows whichever row caused it.
TEST_P(HttpDeleteFile, RemovesOneFileAndNothingElse) {
    const DeleteCase& row = GetParam();
    if (row.only == Only::windows && !server_runs_windows()) GTEST_SKIP() << "a Windows form";
    add_user("viewer1", "viewer-pw");  // users.json is written with the first account saved
    const fs::path data = server->data_dir();
    const fs::path installer = server->app_dir() / fs::u8path("安装包.exe");
    write_file(installer, "MZ");
    fs::create_directories(server->app_dir() / "folder");
    // Lies in the folder that one row tries to delete; it shows that a folder is not emptied
    // before the refusal.
    write_file(server->app_dir() / "folder" / "inside.txt", "kept");
    // Only paths so far: each link is made just for the row that needs it. Both lie outside the
    // data directory, so their location alone gives no reason to refuse them.
    fs::path hard_link = server->app_dir() / "hard.json";
    fs::path soft_link = server->app_dir() / "soft.json";
    if (row.target == Target::accounts_hard_link) {
        std::error_code ec;
        fs::create_hard_link(data / "users.json", hard_link, ec);
        if (ec) GTEST_SKIP() << "hard links cannot be made here";
    }
    // make_symlink is called only when the row's target is the link, as && stops at the first
    // false.
    if (row.target == Target::accounts_link && !make_symlink(data / "users.json", soft_link))
        GTEST_SKIP() << "links cannot be made here";
    const fs::path set_aside = data / "users.json.unreadable-20240102-030405";
    // This copy and the two archive files are made for all rows, because they must survive each of
    // them.
    write_file(set_aside, "[]");
    const fs::path archive_month = data / "logs" / "operations-2024-01.jsonl";
    write_file(archive_month, "{}\n");
    const fs::path archive_subfolder_file = data / "logs" / "old" / "operations-2023-12.jsonl";
    write_file(archive_subfolder_file, "{}\n");
    // Taken right before the request. Both files must be unchanged afterwards even when the
    // installer is deleted.
    const std::string users = read_file(data / "users.json");
    const std::string log = read_file(data / "operation_logs.json");

    ordered_json body = ordered_json::object();
    switch (row.target) {
        case Target::given:
            // An empty text leaves the body as {}, the text null sends a null member, and a pair
            // of quotes sends an empty string: three different requests.
            if (*row.given) body["filepath"] = parse_json_text(row.given);
            break;
        case Target::installer: body["filepath"] = server_path(installer); break;
        case Target::folder: body["filepath"] = server_path(server->app_dir() / "folder"); break;
        case Target::accounts: body["filepath"] = server_path(data / "users.json"); break;
        case Target::accounts_upper_case: body["filepath"] = server_path(data / "USERS.JSON"); break;
        case Target::log: body["filepath"] = server_path(data / "operation_logs.json"); break;
        case Target::accounts_hard_link: body["filepath"] = server_path(hard_link); break;
        case Target::accounts_link: body["filepath"] = server_path(soft_link); break;
        // The dot is added to the finished text, as the server is to receive exactly this
        // spelling.
        case Target::accounts_trailing_dot: body["filepath"] = server_path(data / "users.json") + "."; break;
        case Target::accounts_stream: body["filepath"] = server_path(data / "users.json") + "::$DATA"; break;
        case Target::network_share: body["filepath"] = "\\\\127.0.0.1\\c$\\a.txt"; break;
        case Target::set_aside_accounts: body["filepath"] = server_path(set_aside); break;
        case Target::archive_month: body["filepath"] = server_path(archive_month); break;
        case Target::archive_subfolder_file: body["filepath"] = server_path(archive_subfolder_file); break;
    }
    const HttpResult res = admin->post_json("/api/delete_file", body);
    // Refusals and failures also answer 200; success and message tell them apart.
    EXPECT_EQ(res.status, 200);
    const ordered_json answer = res.json();
    EXPECT_EQ(answer["success"], row.removed) << res.body;
    expect_message(answer, row.message);
    // The installer may be missing only in the row that names it and expects removal: there the
    // right side is !(true && true) = false. In all other rows it is true.
    EXPECT_EQ(fs::exists(installer), !(row.removed && row.target == Target::installer));
    EXPECT_EQ(read_file(server->app_dir() / "folder" / "inside.txt"), "kept");
    EXPECT_EQ(read_file(data / "users.json"), users);
    EXPECT_EQ(read_file(data / "operation_logs.json"), log);
    // Existence is enough here, as deleting is the only thing the route could have done to them.
    EXPECT_TRUE(fs::exists(set_aside));
    EXPECT_TRUE(fs::exists(archive_month));
    EXPECT_TRUE(fs::exists(archive_subfolder_file));
}

// Unlike the data file routes, this one takes absolute paths outside the data directory, and
// refuses the records by what the path reaches. A path that is left out, empty or leads nowhere
// gives the same message, while null and a folder end in an error text. For links the target
// counts: a symbolic or hard link to the accounts is refused even though it lies elsewhere.
INSTANTIATE_TEST_SUITE_P(
    HttpCases, HttpDeleteFile,
    ::testing::Values(
        DeleteCase{"existing_file", Target::installer, "", "文件已删除", true, Only::any},
        DeleteCase{"missing_path", Target::given, R"("/no/such/file.exe")", "文件不存在", false, Only::any},
        DeleteCase{"filepath_left_out", Target::given, "", "文件不存在", false, Only::any},
        DeleteCase{"filepath_empty", Target::given, R"("")", "文件不存在", false, Only::any},
        DeleteCase{"filepath_null", Target::given, "null", "<error>", false, Only::any},
        DeleteCase{"a_folder", Target::folder, "", "<error>", false, Only::any},
        DeleteCase{"accounts", Target::accounts, "", "不能访问系统数据文件", false, Only::any},
        DeleteCase{"accounts_upper_case", Target::accounts_upper_case, "", "不能访问系统数据文件", false, Only::any},
        DeleteCase{"log", Target::log, "", "不能访问系统数据文件", false, Only::any},
        DeleteCase{"hard_link_to_accounts", Target::accounts_hard_link, "", "不能访问系统数据文件", false, Only::any},
        DeleteCase{"link_to_accounts", Target::accounts_link, "", "不能访问系统数据文件", false, Only::any},
        DeleteCase{"accounts_trailing_dot", Target::accounts_trailing_dot, "", "不能访问系统数据文件", false,
                   Only::windows},
        DeleteCase{"accounts_stream", Target::accounts_stream, "", "不能访问系统数据文件", false, Only::windows},
        DeleteCase{"network_share", Target::network_share, "", "文件路径无效", false, Only::windows},
        DeleteCase{"set_aside_accounts", Target::set_aside_accounts, "", "不能访问系统数据文件", false, Only::any},
        DeleteCase{"archive_month", Target::archive_month, "", "不能访问系统数据文件", false, Only::any},
        DeleteCase{"archive_subfolder_file", Target::archive_subfolder_file, "", "不能访问系统数据文件", false,
                   Only::any}),
    CaseName());

}  // namespace
}  // namespace kitbay::test

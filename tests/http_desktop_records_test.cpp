// The desktop's copies over real sockets, on every server under test: the
// server's records (the accounts, the log, the copies of them set aside, the
// log's archive) are neither copied out nor replaced, whatever path leads to
// them, and every other copy goes on as before.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <system_error>

#include "support/accounts_fixture.h"
#include "support/case_names.h"
#include "support/server_files.h"
#include "support/temp_dir.h"

namespace kitbay::test {
namespace {

namespace fs = std::filesystem;

// Asks the server to copy and burn files as the admin, and checks that its records are refused
// with this one message while ordinary files still go through. HttpDesktopRecords lays out records
// in the data folder and look-alikes in a folder outside it, and the three parameterised suites
// build on that. Refused transfers compare a snapshot of the data folder from before the request
// with one from after it; ordinary transfers read the copy back.
const char* const record_refusal = "不能访问系统数据文件";

// Every file and folder under `folder` with what it holds.
std::map<std::string, std::string> tree_of(const fs::path& folder) {
    // Keys are paths relative to the folder with forward slashes, such as
    // logs/operations-2024-01.jsonl. The map sorts them, so two snapshots compare equal whatever
    // order the folder is walked in, and folders have entries too, so a new empty one shows up.
    std::map<std::string, std::string> tree;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder))
        tree[entry.path().lexically_relative(folder).generic_u8string()] =
            entry.is_directory() ? "<folder>" : read_file(entry.path());
    return tree;
}

class HttpDesktopRecords : public AccountsFixture {
protected:
    void SetUp() override {
        // The base set-up has to come first: the lines below already use the server and the
        // accounts.
        AccountsFixture::SetUp();
        add_user("viewer1", "viewer-pw");  // users.json is written with the first account saved
        const fs::path data = server->data_dir();
        write_file(data / "logs" / "operations-2024-01.jsonl", "{\"time\":\"2024-01-02 03:04:05\"}\n");
        write_file(data / "users.json.unreadable-20240102-030405", read_file(data / "users.json"));
        write_file(data / "notes.txt", "the page's notes");
        // The folder must exist for sub/../users.json to resolve on POSIX, where each step of a
        // path is looked up.
        fs::create_directories(data / "sub");
        write_file(outside("安装包.exe"), "installer bytes");
        // These look-alikes carry the names of records but lie outside the data folder, so only
        // the place they are sent to can get them refused. Their contents differ from the real
        // ones, so a replacement would show in the snapshot.
        write_file(outside("users.json"), "[{\"username\":\"forged\"}]");
        write_file(outside("operations-2024-01.jsonl"), "{\"forged\":true}\n");
        write_file(outside("operations-2099-12.jsonl"), "{\"forged\":true}\n");
    }

    // Names are given as UTF-8, and u8path keeps the Chinese ones intact where the narrow encoding
    // is a different one. Nothing is created here.
    fs::path outside(const std::string& name) const { return files_.path() / fs::u8path(name); }

    HttpResult transfer(const std::string& source, const std::string& target_dir) {
        return admin->post_json("/api/transfer_file", {{"source_path", source}, {"target_dir", target_dir}});
    }

    TempDir files_{"kitbay-转存"};
};

// The values up to archive_month are records, reached directly or by a detour; the forged ones are
// outside files with a record's name, and installer is a plain file. The burn cases use the same
// list.
enum class Source { accounts, accounts_climbing_back, accounts_upper_case, accounts_link, accounts_hard_link, log,
                    set_aside_accounts, archive_month, forged_accounts, forged_accounts_upper_case, forged_month,
                    forged_new_month, installer };
enum class Target { outside_folder, data, archive, archive_subfolder, link_to_archive, dangling_link_into_archive };
// Refers to the system the server runs on, which server_runs_windows() tells.
enum class Only { any, windows, posix };

struct RecordCase : CaseRow {
    Source source;
    Target target;
    Only only;
};

class HttpDesktopRecordTransfers : public HttpDesktopRecords, public ::testing::WithParamInterface<RecordCase> {};

// Refused before anything is made: the data folder stays as it was, and no copy lands anywhere.
TEST_P(HttpDesktopRecordTransfers, NeitherCopiedOutNorReplaced) {
    const RecordCase& row = GetParam();
    if (row.only == Only::windows && !server_runs_windows()) GTEST_SKIP() << "a Windows form";
    if (row.only == Only::posix && server_runs_windows()) GTEST_SKIP() << "a POSIX form";
    const fs::path data = server->data_dir();
    fs::path source;
    switch (row.source) {
        case Source::accounts: source = data / "users.json"; break;
        // Joining paths does not tidy them, so the dots are still in the path when it is handed
        // on.
        case Source::accounts_climbing_back: source = data / "sub" / ".." / "users.json"; break;
        case Source::accounts_upper_case: source = data / "USERS.JSON"; break;
        case Source::accounts_link:
            source = outside("link.json");
            if (!make_symlink(data / "users.json", source)) GTEST_SKIP() << "links cannot be made here";
            break;
        // A hard link has no target to resolve: hard.json is simply a second name for the same
        // file, so comparing resolved paths cannot tell that it is the accounts file.
        case Source::accounts_hard_link: {
            source = outside("hard.json");
            std::error_code ec;
            // With the error code a failure, such as folders on different volumes, skips the case
            // instead of throwing.
            fs::create_hard_link(data / "users.json", source, ec);
            if (ec) GTEST_SKIP() << "hard links cannot be made here";
            break;
        }
        case Source::log: source = data / "operation_logs.json"; break;
        case Source::set_aside_accounts: source = data / "users.json.unreadable-20240102-030405"; break;
        case Source::archive_month: source = data / "logs" / "operations-2024-01.jsonl"; break;
        case Source::forged_accounts: source = outside("users.json"); break;
        case Source::forged_accounts_upper_case:
            source = outside("USERS.JSON");
            // Where case matters this makes a second file beside users.json; where it does not, it
            // rewrites that one. Either way source keeps its capitals.
            write_file(source, "[{\"username\":\"forged\"}]");
            break;
        case Source::forged_month: source = outside("operations-2024-01.jsonl"); break;
        case Source::forged_new_month: source = outside("operations-2099-12.jsonl"); break;
        case Source::installer: source = outside("安装包.exe"); break;
    }
    fs::path target;
    switch (row.target) {
        // The folder is not made here, so the check at the end of the test can take its existence
        // as a sign that the server began copying.
        case Target::outside_folder: target = outside("out"); break;
        case Target::data: target = data; break;
        case Target::archive: target = data / "logs"; break;
        // Neither level exists yet, so a refusal that came after making the target folders would
        // leave them in the snapshot.
        case Target::archive_subfolder: target = data / "logs" / "新" / "更深"; break;
        case Target::link_to_archive:
            target = outside("to-logs");
            if (!make_symlink(data / "logs", target)) GTEST_SKIP() << "links cannot be made here";
            break;
        case Target::dangling_link_into_archive:
            // Where the copy lands: a month not yet archived, reached through a link to nothing.
            target = outside("links");
            fs::create_directories(target);
            // The link takes the source's file name, so the target folder itself is an ordinary
            // one and only the finished path leads into the archive: links/安装包.exe points to
            // logs/operations-2099-11.jsonl, which a plain write would create.
            if (!make_symlink(data / "logs" / "operations-2099-11.jsonl", target / source.filename()))
                GTEST_SKIP() << "links cannot be made here";
            break;
    }
    // Taken after the links and files of the case are made and right before the request, so any
    // difference comes from the request. The log lies in this folder too, so even a line added to
    // it would fail the case.
    const std::map<std::string, std::string> data_before = tree_of(data);

    const HttpResult res = transfer(server_path(source), server_path(target));

    EXPECT_EQ(res.status, 200);
    // The refusal is told in the body, under status 200. The whole object is compared, so an extra
    // field such as path would fail as well.
    EXPECT_EQ(res.json(), ordered_json({{"success", false}, {"message", record_refusal}})) << res.body;
    EXPECT_EQ(tree_of(data), data_before);
    EXPECT_FALSE(fs::exists(outside("out")));
}

// The first eight rows try to take a record out; the others try to bring an outside file in over a
// record or into the archive.
INSTANTIATE_TEST_SUITE_P(
    HttpCases, HttpDesktopRecordTransfers,
    ::testing::Values(
        RecordCase{{"accounts_out"}, Source::accounts, Target::outside_folder, Only::any},
        RecordCase{{"accounts_climbing_back_out"}, Source::accounts_climbing_back, Target::outside_folder, Only::any},
        RecordCase{{"accounts_upper_case_out"}, Source::accounts_upper_case, Target::outside_folder, Only::windows},
        RecordCase{{"accounts_through_a_link_out"}, Source::accounts_link, Target::outside_folder, Only::any},
        RecordCase{{"accounts_hard_link_out"}, Source::accounts_hard_link, Target::outside_folder, Only::any},
        RecordCase{{"log_out"}, Source::log, Target::outside_folder, Only::any},
        RecordCase{{"set_aside_accounts_out"}, Source::set_aside_accounts, Target::outside_folder, Only::any},
        RecordCase{{"archive_month_out"}, Source::archive_month, Target::outside_folder, Only::any},
        RecordCase{{"accounts_replaced"}, Source::forged_accounts, Target::data, Only::any},
        RecordCase{{"accounts_replaced_in_another_case"}, Source::forged_accounts_upper_case, Target::data, Only::windows},
        RecordCase{{"archive_month_replaced"}, Source::forged_month, Target::archive, Only::any},
        RecordCase{{"archive_month_added"}, Source::forged_new_month, Target::archive, Only::any},
        RecordCase{{"archive_month_replaced_through_a_link"}, Source::forged_month, Target::link_to_archive, Only::any},
        RecordCase{{"folders_made_in_the_archive"}, Source::installer, Target::archive_subfolder, Only::any},
        // Wine shows a Linux link to nothing as nothing at all: the copy replaces the link itself.
        RecordCase{{"archive_month_added_through_a_link_to_nothing"}, Source::installer,
                   Target::dangling_link_into_archive, Only::posix}),
    CaseName());

struct OrdinaryCase : CaseRow {
    // Relative to the folder of outside files, or "data/..." for the server's data folder.
    const char* source;
    // A folder, not a file name: the copy keeps the source's name inside it.
    const char* target_dir;
};

class HttpDesktopOrdinaryTransfers : public HttpDesktopRecords, public ::testing::WithParamInterface<OrdinaryCase> {
protected:
    // For example, data/notes.txt becomes notes.txt in the server's data folder, while 新/更深 stays
    // under the folder of outside files.
    fs::path local(const std::string& relative) const {
        const std::string data_prefix = "data/";
        if (relative.compare(0, data_prefix.size(), data_prefix) == 0)
            return server->data_dir() / fs::u8path(relative.substr(data_prefix.size()));
        return files_.path() / fs::u8path(relative);
    }
};

TEST_P(HttpDesktopOrdinaryTransfers, CopiedAsBefore) {
    const OrdinaryCase& row = GetParam();
    const fs::path source = local(row.source);
    const fs::path target = local(row.target_dir);

    const HttpResult res = transfer(server_path(source), server_path(target));

    // The answer spells the path the server's way, so the expected text is built from server_path
    // and not from the local path.
    const std::string destination = server_join(server_path(target), source.filename().u8string());
    EXPECT_EQ(res.json(), ordered_json({{"success", true}, {"message", "转存成功：" + destination}, {"path", destination}}))
        << res.body;
    // The success message alone proves nothing on disk, so the bytes are compared through the
    // test's own paths.
    EXPECT_EQ(read_file(target / source.filename()), read_file(source));
}

// Copying notes.txt out and the installer into data/sub shows that the refusal is about the
// records, not about the data folder as a whole.
INSTANTIATE_TEST_SUITE_P(
    HttpCases, HttpDesktopOrdinaryTransfers,
    ::testing::Values(OrdinaryCase{{"into_a_new_folder_chain"}, "安装包.exe", "新/更深"},
                      OrdinaryCase{{"a_data_file_out"}, "data/notes.txt", "out"},
                      OrdinaryCase{{"into_the_data_folder"}, "安装包.exe", "data"},
                      OrdinaryCase{{"into_a_data_subfolder"}, "安装包.exe", "data/sub"}),
    CaseName());

struct BurnCase : CaseRow {
    Source source;
};

class HttpDesktopRecordBurns : public HttpDesktopRecords, public ::testing::WithParamInterface<BurnCase> {};

// Refused whether or not the server has an optical drive, before anything is staged.
TEST_P(HttpDesktopRecordBurns, ARecordAmongTheFilesIsRefused) {
    const fs::path data = server->data_dir();
    // Only archive_month is told apart; any other source burns the accounts by the climbing path,
    // so a row with a new source needs its own branch here.
    const fs::path record = GetParam().source == Source::archive_month ? data / "logs" / "operations-2024-01.jsonl"
                                                                       : data / "sub" / ".." / "users.json";
    // The ordinary installer comes first and the record second, so the refusal has to cover the
    // whole request and look past the first file.
    const HttpResult res = admin->post_json(
        "/api/burn_files", {{"file_paths", {server_path(outside("安装包.exe")), server_path(record)}}});
    EXPECT_EQ(res.json(), ordered_json({{"success", false}, {"message", record_refusal}})) << res.body;
}

INSTANTIATE_TEST_SUITE_P(HttpCases, HttpDesktopRecordBurns,
                         ::testing::Values(BurnCase{{"accounts_climbing_back"}, Source::accounts_climbing_back},
                                           BurnCase{{"archive_month"}, Source::archive_month}),
                         CaseName());

}  // namespace
}  // namespace kitbay::test

// Kits and selections as one zip over real sockets: the kits' routes, the
// zip read back as a standard reader reads it, its length, ranges and
// If-Range, the checks every member passes as a download, and the log.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "server/files/file_stamp.h"
#include "server/system/sha256.h"
#include "support/random_bytes.h"
#include "support/accounts_fixture.h"
#include "support/case_names.h"
#include "support/random_bytes.h"
#include "support/raw_connection.h"
#include "support/server_files.h"
#include "support/sparse_file.h"
#include "support/temp_dir.h"
#include "support/zip_reader.h"
#include "support/zip_tools.h"

namespace kitbay::test {
namespace {

namespace fs = std::filesystem;

// Hashes the whole string in one update, so a test can compare what the server wrote with a digest
// taken from the bytes in memory.
std::string sha256_hex(const std::string& bytes) {
    Sha256 hash;
    hash.update(bytes);
    return digest_hex(hash.finish());
}

// Cuts off the first six characters, the length of "?path=", because selection_target puts its own
// "?path=" or "&path=" before each path.
std::string encoded(const std::string& text) { return path_query(text).substr(6); }

class HttpKits : public AccountsFixture {
protected:
    // The base SetUp has to come first, since the server and the admin client used here come from
    // it. The files are written and recorded before write_catalogue, which lists whatever
    // installers holds at that moment.
    void SetUp() override {
        AccountsFixture::SetUp();
        folder = server->app_dir() / fs::u8path("安装包");
        // Making the inner folder makes its parent as well, so both exist before the first
        // installer is written.
        fs::create_directories(folder / "other");
        // Each installer has its own seed and its own size (204800, 92160 and 5000 bytes), so a
        // member holding another one's bytes can't pass a comparison.
        add_installer("chat", folder / fs::u8path("聊天工具.exe"), random_bytes(200 * 1024, 1), "聊天", "3.2");
        // Differs from the driver's setup.MSI in case only. The two would overwrite each other
        // when unpacked on a file system that ignores case, so the zip has to treat them as the
        // same name.
        add_installer("office", folder / "Setup.msi", random_bytes(90 * 1024, 2), "Office", "2021");
        // The same file name in another folder: numbered in the zip.
        add_installer("driver", folder / "other" / "setup.MSI", random_bytes(5000, 3), "打印机驱动", "");
        write_catalogue();
        add_user("viewer1", "viewer-pw");
        viewer = std::make_unique<HttpClient>(logged_in("viewer1", "viewer-pw", remote_source));
    }

    // An installer as the tests know it: the bytes stay in memory beside the file's place on disk,
    // so downloads are compared with what was written and not with a second read of the file.
    struct Installer {
        std::string id;
        fs::path file;
        std::string content;
        std::string name;
        std::string version;
        // The path as the server spells it, which is also the key of this installer in
        // installer_facts.json and in the download counts.
        std::string path() const { return server_path(file); }
    };

    // Writes the file and remembers it, but the server's catalogue doesn't list it until
    // write_catalogue runs.
    void add_installer(const std::string& id, const fs::path& file, const std::string& content, const std::string& name,
                       const std::string& version) {
        write_file(file, content);
        installers.push_back({id, file, content, name, version});
    }

    // Replaces the whole catalogue with the recorded installers followed by extra_paths. An extra
    // path serves as its own id, so a kit can name such an entry by its path, as the
    // missing_on_disk case does.
    void write_catalogue(const std::vector<std::string>& extra_paths = {}) {
        ordered_json software = ordered_json::array();
        for (const Installer& installer : installers)
            software.push_back({{"id", installer.id}, {"name", installer.name}, {"version", installer.version},
                                {"filePath", installer.path()}});
        for (const std::string& path : extra_paths) software.push_back({{"id", path}, {"name", "x"}, {"filePath", path}});
        write_data_file("app_data.json",
                        ordered_json({{"categories", ordered_json::array()}, {"software", software}}).dump());
    }

    // Creates a kit as the administrator and returns its id, read from the last kit in the answer:
    // a new kit is expected at the end of the list. A refused save is reported here but doesn't
    // stop the test by itself.
    std::string save_kit(const std::string& name, const std::vector<std::string>& entries) {
        const HttpResult saved = admin->post_json("/api/kit_save", {{"name", name}, {"remark", "备注"}, {"entries", entries}});
        EXPECT_EQ(saved.json()["success"], true) << saved.body;
        return saved.json()["kits"].back()["id"];
    }

    // Repeats the path parameter once per file, in the order given: for a and b the target is
    // /api/download_selection?path=a&path=b. The order matters, since the zip's members follow it.
    std::string selection_target(const std::vector<std::string>& paths) {
        std::string target = "/api/download_selection";
        for (std::size_t i = 0; i < paths.size(); ++i) target += (i ? "&path=" : "?path=") + encoded(paths[i]);
        return target;
    }

    std::unique_ptr<HttpClient> viewer;
    fs::path folder;
    // In catalogue order, and the tests rely on the positions: 0 is chat, 1 is office, 2 is
    // driver.
    std::vector<Installer> installers;
};

TEST_F(HttpKits, AdministratorsMakeRenameReorderAndDeleteKitsThatEveryoneReads) {
    const std::string first = save_kit("新员工电脑", {"chat", "office"});
    const std::string second = save_kit("财务部", {"office"});
    EXPECT_EQ(first.front(), 'k');

    // Sending an id changes that kit instead of adding one. The name's outer spaces and the second
    // "chat" are there to be dropped, as the checks on kits[1] below show.
    const HttpResult renamed =
        admin->post_json("/api/kit_save", {{"id", first}, {"name", " 新同事 "}, {"entries", {"office", "chat", "chat"}}});
    EXPECT_EQ(renamed.json()["message"], "套餐已保存");
    EXPECT_EQ(admin->post_json("/api/kits_order", {{"ids", {second, first}}}).json()["success"], true);

    const ordered_json kits = viewer->get("/api/kits").json()["kits"];
    ASSERT_EQ(kits.size(), 2u) << kits.dump();
    EXPECT_EQ(kits[0]["id"], second);
    EXPECT_EQ(kits[1]["name"], "新同事");
    EXPECT_EQ(kits[1]["entries"], ordered_json({"office", "chat"}));
    EXPECT_EQ(data_json("kits.json")["kits"][1]["name"], "新同事");

    // A name of nothing but spaces counts as empty, which goes with the trimming seen in the
    // rename above.
    EXPECT_EQ(admin->post_json("/api/kit_save", {{"name", "  "}}).json()["message"], "套餐名称不能为空");
    EXPECT_EQ(admin->post_json("/api/kit_delete", {{"id", "k0"}}).json()["message"], "套餐不存在");
    EXPECT_EQ(viewer->post_json("/api/kit_save", {{"name", "x"}}).status, 403);
    EXPECT_EQ(admin->post_json("/api/kit_delete", {{"id", second}}).json()["message"], "套餐已删除");
    EXPECT_EQ(admin->get("/api/kits").json()["kits"].size(), 1u);

    // Kept across a restart.
    restart_server();
    // This kit stood second until the other was deleted, so finding it at index 0 shows that the
    // deletion was kept too, not just the kit.
    EXPECT_EQ(admin->get("/api/kits").json()["kits"][0]["id"], first);
}

// The page's data files are not the server's records.
TEST_F(HttpKits, TheKitsDocumentIsRefusedToTheDataFileRoutes) {
    // A kit has to be saved first, so that kits.json exists and there are bytes to compare after
    // the refusals.
    save_kit("新员工电脑", {"chat"});
    const std::string before = read_file(server->data_dir() / "kits.json");
    EXPECT_EQ(admin->post_json("/api/read_local", {{"filename", "kits.json"}}).json()["message"], "不能访问系统数据文件");
    // Spelled in capitals because a file system that ignores case would open the same kits.json,
    // so the refusal can't depend on an exact match.
    EXPECT_EQ(admin->post_json("/api/save_local", {{"filename", "KITS.json"}, {"content", "{}"}}).json()["message"],
              "不能访问系统数据文件");
    EXPECT_EQ(read_file(server->data_dir() / "kits.json"), before);
}

TEST_F(HttpKits, AKitIsOneZipOfItsInstallersWithTheirManifest) {
    // The last id is in no catalogue entry. Saving accepts it and the zip leaves it out, so four
    // members are expected: the manifest and three installers.
    const std::string kit = save_kit("新员工电脑", {"chat", "office", "driver", "gone-from-catalogue"});
    const std::size_t logged_before = download_entries(logs());

    const HttpResult res = viewer->get("/api/download_kit?id=" + kit);
    ASSERT_EQ(res.status, 200) << res.body;
    EXPECT_EQ(res.header("Content-Type"), "application/zip");
    EXPECT_EQ(res.header("Content-Length"), std::to_string(res.body.size()));
    EXPECT_EQ(res.header("Accept-Ranges"), "bytes");
    // The plain filename has one underscore for each of the five characters of the kit's name, and
    // filename* carries the real name as percent-encoded UTF-8 for browsers that read it.
    EXPECT_EQ(res.header("Content-Disposition"),
              "attachment; filename=\"_____.zip\"; filename*=UTF-8''%E6%96%B0%E5%91%98%E5%B7%A5%E7%94%B5%E8%84%91.zip");
    const ReadZip zip = read_zip(res.body);
    ASSERT_EQ(zip.members.size(), 4u);
    // An archive this small has to keep to the classic end record; zip64 is for the sizes tested
    // in AKitOverFourGibibytesIsZip64.
    EXPECT_FALSE(zip.zip64_end);
    EXPECT_EQ(zip.members[0].name, "安装清单.txt");
    EXPECT_EQ(zip.members[1].name, "聊天工具.exe");
    EXPECT_EQ(zip.members[2].name, "Setup.msi");
    EXPECT_EQ(zip.members[3].name, "setup (2).MSI");
    for (const ReadZipMember& member : zip.members) EXPECT_TRUE(member.utf8_flag) << member.name;
    // The manifest is member 0, so installer i is member i + 1. EXPECT_TRUE on the comparison
    // keeps a failure from printing hundreds of kilobytes of binary data.
    for (std::size_t i = 0; i < 3; ++i) EXPECT_TRUE(zip.members[i + 1].data == installers[i].content) << i;

    const std::string& manifest = zip.members[0].data;
    EXPECT_EQ(manifest.substr(0, 3), "\xEF\xBB\xBF");
    // Holds only if the first line feed directly follows a carriage return. A manifest without a
    // line break fails as well: npos + 1 wraps to 0, which isn't npos.
    EXPECT_EQ(manifest.find("\n"), manifest.find("\r\n") + 1) << "every line ends in CRLF";
    EXPECT_NE(manifest.find("装机套餐：新员工电脑\r\n"), std::string::npos) << manifest;
    EXPECT_NE(manifest.find("1. 聊天\r\n   版本：3.2\r\n"), std::string::npos) << manifest;
    // The manifest gives the name the file has in the zip, "setup (2).MSI", not the one on disk,
    // so that a reader can find the file after unpacking.
    EXPECT_NE(manifest.find("   文件：setup (2).MSI\r\n   大小：5000 字节\r\n   SHA-256：" +
                            sha256_hex(installers[2].content) + "\r\n"),
              std::string::npos)
        << manifest;
    EXPECT_LT(manifest.find("Office"), manifest.find("打印机驱动"));

    // Their CRCs, taken before the zip started, are kept with their facts.
    const ordered_json facts = data_json("installer_facts.json");
    EXPECT_EQ(facts[installers[0].path()]["crc32"], crc32_of(installers[0].content)) << facts.dump();
    EXPECT_EQ(facts[installers[2].path()]["sha256"], sha256_hex(installers[2].content));

    // One entry per installer, counted as downloads.
    EXPECT_EQ(download_entries(logs()) - logged_before, 3u);
    // The log is newest first, so index 0 is the zip's last member. Its detail is the name on
    // disk, without the number added in the zip.
    EXPECT_EQ(logs()[0]["detail"], "setup.MSI");
    EXPECT_EQ(logs()[0]["username"], "viewer1");
    const ordered_json counts = admin->get("/api/download_counts").json()["counts"];
    EXPECT_EQ(counts[installers[0].path()]["downloads"], 1) << counts.dump();
    EXPECT_EQ(counts[installers[2].path()]["downloads"], 1);

    // The same kit again is the same bytes, and a revalidation sends nothing.
    const HttpResult again = viewer->get("/api/download_kit?id=" + kit);
    // An equal ETag and equal bytes mean that nothing in the zip may depend on the moment of the
    // request. Resuming relies on it: a later range has to fit the bytes already received.
    EXPECT_EQ(again.header("ETag"), res.header("ETag"));
    EXPECT_TRUE(again.body == res.body);
    const HttpResult revalidated =
        viewer->request(http::verb::get, "/api/download_kit?id=" + kit, {"", "", {{"If-None-Match", res.header("ETag")}}});
    EXPECT_EQ(revalidated.status, 304);
}

// What people open it with: Info-ZIP's unzip and Python's zipfile.
TEST_F(HttpKits, StandardZipReadersOpenTheZip) {
    // Every id here is in the catalogue, so the names listed by the tools must be the manifest and
    // these three, in this order.
    const std::string kit = save_kit("新员工电脑", {"chat", "office", "driver"});
    const HttpResult res = viewer->get("/api/download_kit?id=" + kit);
    ASSERT_EQ(res.status, 200);
    TempDir saved("kitbay-kit-zip");
    write_file(saved.path() / "kit.zip", res.body);
    const std::optional<ZipToolsVerdict> verdict = check_with_zip_tools(saved.path() / "kit.zip");
    // No verdict means the tools aren't installed, which is reported as a skip and not as a
    // failure.
    if (!verdict) GTEST_SKIP() << "no zip tools here: read_zip alone checks this build";
    EXPECT_TRUE(verdict->unzip_ok) << verdict->output;
    EXPECT_TRUE(verdict->python_ok) << verdict->output;
    EXPECT_EQ(verdict->names, (std::vector<std::string>{"安装清单.txt", "聊天工具.exe", "Setup.msi", "setup (2).MSI"}));
}

// Picks office before chat, the reverse of the catalogue, so a zip built in catalogue order would
// fail.
TEST_F(HttpKits, ASelectionIsZippedInItsOrderUnderItsOwnName) {
    const HttpResult res = viewer->get(selection_target({installers[1].path(), installers[0].path()}));
    ASSERT_EQ(res.status, 200) << res.body;
    EXPECT_EQ(res.header("Content-Disposition"),
              "attachment; filename=\"_____.zip\"; filename*=UTF-8''%E6%89%80%E9%80%89%E5%AE%89%E8%A3%85%E5%8C%85.zip");
    const ReadZip zip = read_zip(res.body);
    ASSERT_EQ(zip.members.size(), 3u);
    EXPECT_EQ(zip.members[1].name, "Setup.msi");
    EXPECT_TRUE(zip.members[2].data == installers[0].content);
}

// A dropped download goes on where it stopped, once; a member changed
// meanwhile makes another zip, sent whole.
TEST_F(HttpKits, ARangeFromTheMiddleContinuesTheZipUntilAMemberChanges) {
    // Only this test's own files are in play, so the zip can change in just one way: the rewrite
    // of installers[1] further down.
    const std::string kit = save_kit("新员工电脑", {"chat", "office"});
    const std::string target = "/api/download_kit?id=" + kit;
    const HttpResult whole = admin->get(target);
    ASSERT_EQ(whole.status, 200);
    const std::size_t logged = download_entries(logs());

    // From inside the first installer's bytes to inside the central directory.
    const std::size_t from = 150 * 1024;
    // The chat installer alone is 204800 bytes, so byte 153600 can't lie past it. If-Range carries
    // the ETag of the zip already held, and as it still matches, the answer is a 206 with the
    // rest.
    const HttpResult rest =
        admin->request(http::verb::get, target, {"", "", {{"Range", "bytes=" + std::to_string(from) + "-"}, {"If-Range", whole.header("ETag")}}});
    ASSERT_EQ(rest.status, 206);
    EXPECT_EQ(rest.header("Content-Range"),
              "bytes " + std::to_string(from) + "-" + std::to_string(whole.body.size() - 1) + "/" +
                  std::to_string(whole.body.size()));
    EXPECT_TRUE(rest.body == whole.body.substr(from));
    // Both ends of a range are included, so this asks for 299999 - 100 + 1 = 299900 bytes. Should
    // the zip end before byte 299999, substr stops at its end, just as the range does.
    const HttpResult middle = admin->request(http::verb::get, target, {"", "", {{"Range", "bytes=100-299999"}}});
    ASSERT_EQ(middle.status, 206);
    EXPECT_TRUE(middle.body == whole.body.substr(100, 299900));
    EXPECT_EQ(download_entries(logs()), logged) << "a resumed zip is the same download";

    // The new text is much shorter than the old 92160 bytes, so the file's size changes and not
    // merely its time.
    write_file(installers[1].file, "a new version of the office suite");
    // The same request as before, but the ETag is now that of an older zip. Continuing would join
    // two different archives, so the range is ignored and a 200 brings the new zip from its first
    // byte.
    const HttpResult after_change =
        admin->request(http::verb::get, target, {"", "", {{"Range", "bytes=" + std::to_string(from) + "-"}, {"If-Range", whole.header("ETag")}}});
    ASSERT_EQ(after_change.status, 200);
    EXPECT_NE(after_change.header("ETag"), whole.header("ETag"));
    const ReadZip zip = read_zip(after_change.body);
    EXPECT_EQ(zip.members[2].data, "a new version of the office suite");
    // Sent whole, it counts as a new download: one more entry for each of the two installers.
    EXPECT_EQ(download_entries(logs()), logged + 2);
}

// What the header promises is what comes, to the byte, then the connection ends cleanly.
TEST_F(HttpKits, TheContentLengthIsTheBytesSent) {
    // Goes through a bare socket, so no HTTP client stands between the server's bytes and the
    // count. Connection: close lets the end of the stream mark the end of the body, and the
    // session cookie has to be written by hand.
    const std::string kit = save_kit("新员工电脑", {"chat", "office", "driver"});
    const std::string all = raw_exchange(server->port(), "GET /api/download_kit?id=" + kit +
                                                             " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n"
                                                             "Cookie: session_token=" +
                                                             viewer->session_token + "\r\n\r\n");
    const std::size_t header_end = all.find("\r\n\r\n");
    ASSERT_NE(header_end, std::string::npos) << all.substr(0, 200);
    const std::string header = all.substr(0, header_end);
    const std::size_t length_at = header.find("Content-Length: ");
    ASSERT_NE(length_at, std::string::npos) << header;
    // The body starts after the four characters of the blank line, and the number after the 16 of
    // "Content-Length: ". Were this the last header, find would give npos and substr would simply
    // take the digits up to the end.
    EXPECT_EQ(std::to_string(all.size() - header_end - 4), header.substr(length_at + 16, header.find("\r\n", length_at) - length_at - 16));
    EXPECT_NO_THROW(read_zip(all.substr(header_end + 4)));
}

// Which refusal a row provokes. The test's switch turns it into a request, and no_session also
// changes who sends it.
enum class Member { outside_catalogue, accounts_record, missing_on_disk, folder, unknown_kit, no_session };

struct KitRefusal : CaseRow {
    Member member;
    int status;
    // Either literal text from the page or one of the words "outside", "users" and "gone", which
    // the test replaces with a path, since paths in the server's folder are known only once it
    // runs.
    std::string shown;  // in the page
};

class HttpKitRefusals : public HttpKits, public ::testing::WithParamInterface<KitRefusal> {};

// Each member passes the download's checks before a byte goes out; the page
// names the one that failed, and nothing is logged.
TEST_P(HttpKitRefusals, RefuseTheWholeZipBeforeSendingAndLogNothing) {
    const KitRefusal& row = GetParam();
    const std::string outside = server_path(folder / "not-offered.exe");
    // The file exists, so the only thing wrong with it is that the catalogue doesn't list it.
    write_file(folder / "not-offered.exe", "x");
    const std::string users = server_path(server->data_dir() / "users.json");
    const std::string gone = server_path(folder / "gone.exe");
    write_file(folder / "gone.exe", "soon gone");
    // Listing these three keeps the catalogue check from being what refuses them: the accounts
    // file, the missing file and the folder each have to fail for their own reason.
    write_catalogue({users, gone, server_path(folder / "other")});
    const std::size_t before = download_entries(logs());

    std::string target;
    switch (row.member) {
        // A good installer comes first, so a server that checked each member only when its turn
        // came would already have started sending.
        case Member::outside_catalogue: target = selection_target({installers[0].path(), outside}); break;
        case Member::accounts_record: target = selection_target({installers[0].path(), users}); break;
        case Member::missing_on_disk:
            // Deleted only after the catalogue was written, so the entry is still offered while
            // its file is gone.
            fs::remove(folder / "gone.exe");
            target = "/api/download_kit?id=" + save_kit("k", {"chat", gone});
            break;
        case Member::folder: target = selection_target({server_path(folder / "other")}); break;
        case Member::unknown_kit: target = "/api/download_kit?id=k123"; break;
        // This path is one a logged-in user may download, which leaves the missing session as the
        // only cause.
        case Member::no_session: target = selection_target({installers[0].path()}); break;
    }
    HttpClient anonymous = client(remote_source);
    HttpClient& caller = row.member == Member::no_session ? anonymous : *viewer;
    const HttpResult res = caller.get(target);
    EXPECT_EQ(res.status, row.status) << res.body;
    EXPECT_EQ(res.header("Content-Type"), "text/html; charset=utf-8");
    std::string shown = row.shown;
    if (shown == "outside") shown = outside;
    if (shown == "users") shown = users;
    if (shown == "gone") shown = gone;
    EXPECT_NE(res.body.find(shown), std::string::npos) << res.body;
    EXPECT_EQ(download_entries(logs()), before);
}

INSTANTIATE_TEST_SUITE_P(HttpCases, HttpKitRefusals,
                         ::testing::Values(KitRefusal{"outside_catalogue", Member::outside_catalogue, 404, "outside"},
                                           KitRefusal{"accounts_record_even_catalogued", Member::accounts_record, 404, "users"},
                                           KitRefusal{"missing_on_disk_named", Member::missing_on_disk, 404, "gone"},
                                           KitRefusal{"a_folder", Member::folder, 404, "不是有效文件"},
                                           KitRefusal{"unknown_kit", Member::unknown_kit, 404, "套餐不存在"},
                                           KitRefusal{"no_session", Member::no_session, 401, "请先登录"}),
                         CaseName());

// Past 4 GiB the sizes and offsets go into zip64 records.
// The server takes the CRC of a member whose fact it lacks before it
// answers; this one's is given, as the facts of a catalogue computed before
// (reading 4 GiB takes longer than a test may).
TEST_F(HttpKits, AKitOverFourGibibytesIsZip64) {
    // The test writes modified stamps itself, and they count only if the server reads the file's
    // time by the same clock.
    if (testing_windows_program()) GTEST_SKIP() << "the facts' stamps are in kitbay.exe's own file clock";
    TempDir files("kitbay-zip64");
    const fs::path big = files.path() / "big.exe";
    write_file(big, "MZ");
    // The file is 2 + 4294967296 + 100 = 4294967398 bytes, just past what a 32-bit size field can
    // hold (4294967295). The hole reads as zeros without being written out.
    append_hole(big, (4ull << 30) + 100);
    const fs::path small = files.path() / fs::u8path("小工具.exe");
    write_file(small, installers[1].content);
    // Replaces the three installers of SetUp. The big one's content stays empty because nothing
    // compares it in memory.
    installers = {{"big", big, "", "大文件", "1"}, {"office", small, installers[1].content, "小工具", "1"}};
    // The checksum of "MZ" followed by as many zeros as the hole has, worked out without reading
    // the file back.
    const std::uint32_t big_crc = crc32_of("MZ", (4ull << 30) + 100);
    // Taken after the file has its final size. The fact below has to carry this size and time, or
    // it wouldn't describe the file as it stands.
    const std::optional<FileStamp> stamp = file_stamp(big);
    ASSERT_TRUE(stamp);
    // The server starts on a catalogue and the facts it computed before.
    server.reset();
    ServerOptions options;
    options.before_start = [&](const fs::path& app_dir) {
        fs::create_directories(app_dir / "data");
        write_file(app_dir / "data" / "installer_facts.json",
                   ordered_json({{installers[0].path(),
                                  {{"size", stamp->size}, {"sha256", std::string(64, 'a')}, {"crc32", big_crc},
                                   {"modified", stamp->modified}}}})
                       .dump());
    };
    start_server(options);
    write_catalogue();
    const std::string kit = save_kit("大套餐", {"big", "office"});
    const std::string target = "/api/download_kit?id=" + kit;
    // HEAD gives the length of the zip without sending more than 4 GiB.
    const HttpResult head = admin->request(http::verb::head, target);
    ASSERT_EQ(head.status, 200) << head.body;
    const std::uint64_t total = std::stoull(head.header("Content-Length"));
    EXPECT_GT(total, 4ull << 30);

    // A suffix range: the last 4096 bytes, enough for the directory of three members. The total
    // goes to the reader along with them, because the directory's offsets count from the start of
    // the zip.
    const HttpResult tail = admin->request(http::verb::get, target, {"", "", {{"Range", "bytes=-4096"}}});
    ASSERT_EQ(tail.status, 206);
    const ReadZip zip = read_zip_directory(tail.body, total);
    EXPECT_TRUE(zip.zip64_end || zip.members.size() == 3);
    ASSERT_EQ(zip.members.size(), 3u);
    // The two bytes of "MZ" and the hole's 100 on top of 4 GiB.
    EXPECT_EQ(zip.members[1].size, (4ull << 30) + 102);
    EXPECT_EQ(zip.members[1].crc32, big_crc);
    EXPECT_TRUE(zip.members[1].zip64);
    EXPECT_TRUE(zip.members[2].zip64) << "its header lies past 4 GiB";
    EXPECT_GT(zip.members[2].header_offset, 4ull << 30);

    // The small member's bytes, read where the directory says they are.
    const std::uint64_t data = zip.members[2].header_offset + 30 + zip.members[2].name.size();
    // The data starts after the 30 fixed bytes of a local header and the name. No extra field is
    // added in, because this member's size fits 32 bits: only its offset needs zip64, and that
    // stands in the central directory. The range's end is included, hence the - 1.
    const HttpResult office = admin->request(
        http::verb::get, target,
        {"", "", {{"Range", "bytes=" + std::to_string(data) + "-" + std::to_string(data + zip.members[2].size - 1)}}});
    EXPECT_TRUE(office.body == installers[1].content);
    EXPECT_EQ(crc32_of(office.body), zip.members[2].crc32);

    // The same archive put together here from its ends, the big member's
    // zeros left as a hole, as the standard readers list it.
    if (!zip_tools_here()) return;
    // The big member's local header also has a zip64 extra field of 20 bytes: 2 for the id, 2 for
    // the length and 8 for each of the two sizes. Its data begins after that.
    const std::uint64_t big_data = zip.members[1].header_offset + 30 + zip.members[1].name.size() + 20;
    // Ends at big_data + 1, included, so it brings the headers and the two bytes of "MZ".
    // Everything after them up to the next header can be a hole.
    const HttpResult head_bytes =
        admin->request(http::verb::get, target, {"", "", {{"Range", "bytes=0-" + std::to_string(big_data + 1)}}});
    const HttpResult tail_bytes = admin->request(
        http::verb::get, target, {"", "", {{"Range", "bytes=" + std::to_string(zip.members[2].header_offset) + "-"}}});
    ASSERT_EQ(tail_bytes.status, 206);
    const fs::path rebuilt = files.path() / "kit.zip";
    write_file(rebuilt, head_bytes.body);
    append_hole(rebuilt, zip.members[2].header_offset - head_bytes.body.size());
    // The stream is a temporary, closed at the end of this statement, so the size checked next
    // includes these bytes.
    std::ofstream(rebuilt, std::ios::binary | std::ios::app) << tail_bytes.body;
    ASSERT_EQ(fs::file_size(rebuilt), total);
    const std::optional<ZipToolsVerdict> verdict = check_with_zip_tools(rebuilt, false);
    ASSERT_TRUE(verdict);
    EXPECT_TRUE(verdict->unzip_ok) << verdict->output;
    EXPECT_TRUE(verdict->python_ok) << verdict->output;
    EXPECT_EQ(verdict->names, (std::vector<std::string>{"安装清单.txt", "big.exe", "小工具.exe"}));
}

}  // namespace
}  // namespace kitbay::test

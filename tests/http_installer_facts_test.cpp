// The SHA-256 of uploaded installers over real sockets: taken while the file
// streams in, kept in the facts document, answered by the facts route and
// sent with downloads as Repr-Digest while the file is unchanged.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <thread>

#include "server/system/sha256.h"
#include "server/system/utf8_path.h"
#include "server/version.h"
#include "support/case_names.h"
#include "support/catalogue_fixture.h"
#include "support/server_files.h"
#include "support/server_side_path.h"
#include "support/temp_dir.h"
#include "support/zip_reader.h"

namespace kitbay::test {
namespace {

namespace fs = std::filesystem;

Sha256Digest digest_of(const std::string& bytes) {
    Sha256 hash;
    hash.update(bytes);
    return hash.finish();
}

class HttpInstallerFacts : public CatalogueFixture {
protected:
    void SetUp() override {
        CatalogueFixture::SetUp();
        content = std::string(700 * 1024, 'k') + "安装包";
        const HttpResult answer = upload({{"file", std::string("工具.exe"), content}});
        ASSERT_EQ(answer.json()["success"], true) << answer.body;
        uploaded = answer.json();
        path = uploaded["software"]["filePath"].get<std::string>();
    }

    std::string content;
    ordered_json uploaded;
    std::string path;
};

TEST_F(HttpInstallerFacts, TheUploadsDigestIsAnsweredKeptAndSentWithItsDownloads) {
    const std::string hex = digest_hex(digest_of(content));
    EXPECT_EQ(uploaded["facts"], ordered_json({{"sha256", hex}}));

    const HttpResult facts = admin->get("/api/installer_facts");
    EXPECT_EQ(facts.json()["facts"][path], ordered_json({{"size", content.size()}, {"sha256", hex}})) << facts.body;
    EXPECT_EQ(written_fact(path)["sha256"], hex);

    const std::string header = "sha-256=:" + digest_base64(digest_of(content)) + ":";
    EXPECT_EQ(admin->get(download_target(path)).header("Repr-Digest"), header);
    // A range carries the digest of the whole file, which the client puts together.
    RequestOptions range;
    range.headers["Range"] = "bytes=100-199";
    const HttpResult part = admin->request(http::verb::get, download_target(path), range);
    EXPECT_EQ(part.status, 206);
    EXPECT_EQ(part.header("Repr-Digest"), header);
}

// The CRC-32 that a kit's zip needs is taken as the upload streams in, and
// kept with the facts; the answers stay as they were.
TEST_F(HttpInstallerFacts, AnUploadKeepsItsCrc32BesideItsDigest) {
    EXPECT_EQ(written_fact(path)["crc32"], crc32_of(content));
    EXPECT_FALSE(admin->get("/api/installer_facts").json()["facts"][path].contains("crc32"));
}

TEST_F(HttpInstallerFacts, AFileChangedSinceIsSentWithoutADigest) {
    write_file(uploads() / fs::u8path("工具.exe"), "a different installer");
    const HttpResult download = admin->get(download_target(path));
    EXPECT_EQ(download.body, "a different installer");
    EXPECT_EQ(download.header("Repr-Digest"), "");
}

TEST_F(HttpInstallerFacts, OnlyLoggedInUsersReadThem) {
    EXPECT_EQ(client(remote_source).get("/api/installer_facts").status, 401);
}

// The digest the facts route gives for the path once the background work
// recorded it; "" when nothing came within a generous while.
std::string digest_when_known(HttpClient& who, const std::string& path, const std::string& not_this = "") {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < give_up) {
        const ordered_json facts = who.get("/api/installer_facts").json()["facts"];
        if (facts.contains(path) && facts[path]["sha256"] != not_this) return facts[path]["sha256"];
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return "";
}

ordered_json catalogue_of(const std::vector<std::string>& paths) {
    ordered_json software = ordered_json::array();
    for (const std::string& path : paths) software.push_back({{"filePath", path}, {"name", "x"}});
    return {{"categories", ordered_json::array()}, {"software", software}};
}

// An installer uploaded without a name or version takes them from what it
// says of itself; what the administrator typed always wins.
struct SelfDescribed : CaseRow {
    const char* fixture;  // under the fixture folder
    const char* upload_as;
    const char* typed_name;
    const char* typed_version;
    const char* name;
    const char* version;
    const char* publisher;
};

class HttpSelfDescribedUploads : public CatalogueFixture, public ::testing::WithParamInterface<SelfDescribed> {};

std::string fixture_bytes(const std::string& relative) {
#ifdef KITBAY_PE_FIXTURES
    if (relative.rfind("pe/", 0) == 0) return read_file(fs::u8path(KITBAY_PE_FIXTURES) / relative.substr(3));
#endif
    return read_file(fs::u8path(KITBAY_FIXTURE_DIR) / relative);
}

TEST_P(HttpSelfDescribedUploads, TakeTheirNameAndVersionWhenNoneIsTyped) {
    const SelfDescribed& row = GetParam();
#ifndef KITBAY_PE_FIXTURES
    if (std::string(row.fixture).rfind("pe/", 0) == 0) GTEST_SKIP() << "no mingw-built programs in this build";
#endif
    std::vector<FormPart> parts{{"file", std::string(row.upload_as), fixture_bytes(row.fixture)}};
    parts.push_back({"name", std::nullopt, row.typed_name});
    parts.push_back({"version", std::nullopt, row.typed_version});
    const HttpResult answer = upload(parts);
    ASSERT_EQ(answer.json()["success"], true) << answer.body;
    EXPECT_EQ(answer.json()["software"]["name"], row.name);
    EXPECT_EQ(answer.json()["facts"]["publisher"], row.publisher) << answer.body;
    const ordered_json entry = data_json("app_data.json")["software"].back();
    EXPECT_EQ(entry["name"], row.name);
    EXPECT_EQ(entry["version"], row.version);
    const std::string path = answer.json()["software"]["filePath"];
    EXPECT_EQ(admin->get("/api/installer_facts").json()["facts"][path]["publisher"], row.publisher);
}

INSTANTIATE_TEST_SUITE_P(
    HttpCases, HttpSelfDescribedUploads,
    ::testing::Values(
        SelfDescribed{{"program"}, "pe/chinese_first.exe", "工具.exe", "", "", "示例软件 \xF0\xA0\x80\x80", "1.2", "Sample Works"},
        SelfDescribed{{"program_typed"}, "pe/chinese_first.exe", "工具.exe", "我的工具", "3.0", "我的工具", "3.0", "Sample Works"},
        SelfDescribed{{"package"}, "msi/chinese.msi", "setup.msi", "", "", "示例软件 安装程序", "2.5.1", "示例科技有限公司"}),
    CaseName());

// The target of the icon route for a path as the server names it.
std::string icon_target(const std::string& path) {
    const std::string download = download_target(path);
    return "/api/installer_icon" + download.substr(download.find('?'));
}

TEST_F(HttpInstallerFacts, AProgramsIconIsServedAsAnIcoFileWithItsValidator) {
#ifndef KITBAY_PE_FIXTURES
    GTEST_SKIP() << "no mingw-built programs in this build";
#else
    const std::string program = read_file(fs::u8path(KITBAY_PE_FIXTURES) / "chinese_first.exe");
    const HttpResult uploaded_program = upload({{"file", std::string("带图标.exe"), program}});
    const std::string program_path = uploaded_program.json()["software"]["filePath"];
    const HttpResult icon = admin->get(icon_target(program_path));
    ASSERT_EQ(icon.status, 200) << icon.body;
    EXPECT_EQ(icon.header("Content-Type"), "image/x-icon");
    // One image, the larger of the two the program carries (48 pixels).
    ASSERT_GE(icon.body.size(), 22u);
    EXPECT_EQ(icon.body.substr(0, 6), std::string("\0\0\1\0\1\0", 6));
    EXPECT_EQ(static_cast<unsigned char>(icon.body[6]), 48);
    EXPECT_EQ(admin->get("/api/installer_facts").json()["facts"][program_path]["has_icon"], true);
    const std::string etag = icon.header("ETag");
    ASSERT_FALSE(etag.empty());
    RequestOptions again;
    again.headers["If-None-Match"] = etag;
    EXPECT_EQ(admin->request(http::verb::get, icon_target(program_path), again).status, 304);
    // "*" holds where there is an icon, whatever its validator.
    RequestOptions any;
    any.headers["If-None-Match"] = "*";
    EXPECT_EQ(admin->request(http::verb::get, icon_target(program_path), any).status, 304);

    // Without an icon, outside the catalogue, without a session.
    const std::string plain = read_file(fs::u8path(KITBAY_PE_FIXTURES) / "no_resources.exe");
    const std::string plain_path = upload({{"file", std::string("plain.exe"), plain}}).json()["software"]["filePath"];
    EXPECT_EQ(admin->get(icon_target(plain_path)).status, 404);
    EXPECT_FALSE(admin->get("/api/installer_facts").json()["facts"][plain_path].contains("has_icon"));
    EXPECT_EQ(admin->get(icon_target(path)).status, 404) << "an upload that is no program";
    EXPECT_EQ(admin->request(http::verb::get, icon_target(plain_path), any).status, 404) << "no icon to match \"*\"";
    EXPECT_EQ(admin->request(http::verb::get, icon_target(path), any).status, 404) << "no program to match \"*\"";
    EXPECT_EQ(admin->get(icon_target(server_path(server->data_dir() / "users.json"))).status, 404);
    EXPECT_EQ(client(remote_source).get(icon_target(program_path)).status, 401);
#endif
}

TEST_F(HttpInstallerFacts, OneFilesFactIsAnsweredAlone) {
    const std::string hex = digest_hex(digest_of(content));
    upload({{"file", std::string("另一个.zip"), std::string("zip bytes")}});
    EXPECT_EQ(admin->get("/api/installer_facts").json()["facts"].size(), 2u);
    const std::string query = download_target(path).substr(download_target(path).find('?'));
    EXPECT_EQ(admin->get("/api/installer_facts" + query).json(),
              ordered_json({{"success", true}, {"facts", {{path, {{"size", content.size()}, {"sha256", hex}}}}}}));
    EXPECT_EQ(admin->get("/api/installer_facts?path=").json(),
              ordered_json({{"success", true}, {"facts", ordered_json::object()}}))
        << "a path without a fact answers none";
}

// A folder scan tells what each program and package says of itself, so that
// the page can prefill the entries before the administrator saves them.
TEST_F(HttpInstallerFacts, AFolderScanCarriesWhatTheFilesSayOfThemselves) {
    const TempDir tree{"kitbay-扫描事实"};
    write_file(tree.path() / "setup.msi", fixture_bytes("msi/chinese.msi"));
    write_file(tree.path() / fs::u8path("压缩包.zip"), "not a program");
    write_file(tree.path() / "fake.exe", "MZ but nothing more");
#ifdef KITBAY_PE_FIXTURES
    write_file(tree.path() / fs::u8path("工具.exe"), fixture_bytes("pe/chinese_first.exe"));
#endif
    const HttpResult scan = admin->post_json("/api/scan_folder", {{"folder_path", server_side_path(tree.path())}});
    ASSERT_EQ(scan.json()["success"], true) << scan.body;
    const ordered_json answer = scan.json();
    std::map<std::string, ordered_json> by_name;
    for (const ordered_json& file : answer["files"]) by_name[file["name"].get<std::string>()] = file;
    EXPECT_EQ(member_names(by_name["setup.msi"]),
              (std::vector<std::string>{"path", "name", "size", "type", "facts", "folders"}))
        << scan.body;
    EXPECT_EQ(by_name["setup.msi"]["facts"], ordered_json({{"product_name", "示例软件 安装程序"},
                                                            {"product_version", "2.5.1"},
                                                            {"publisher", "示例科技有限公司"}}));
    EXPECT_FALSE(by_name["压缩包.zip"].contains("facts")) << by_name["压缩包.zip"];
    EXPECT_FALSE(by_name["fake.exe"].contains("facts")) << by_name["fake.exe"];
#ifdef KITBAY_PE_FIXTURES
    EXPECT_EQ(by_name["工具.exe"]["facts"]["product_name"], "示例软件 \xF0\xA0\x80\x80") << by_name["工具.exe"];
    EXPECT_EQ(by_name["工具.exe"]["facts"]["product_version"], "1.2");
    EXPECT_EQ(by_name["工具.exe"]["facts"]["publisher"], "Sample Works");
#endif
}

// A signed program's signer and trust, as the upload's answer, the facts
// route and the document carry them; an unsigned one has none of them.
TEST_F(HttpInstallerFacts, ASignedProgramsSignerAndTrustAreAnsweredAndKept) {
#ifndef KITBAY_PE_FIXTURES
    GTEST_SKIP() << "no mingw-built programs in this build";
#else
    const std::string signed_program = read_file(fs::u8path(KITBAY_PE_FIXTURES) / "signed.exe");
    const HttpResult answer = upload({{"file", std::string("已签名.exe"), signed_program}});
    ASSERT_EQ(answer.json()["success"], true) << answer.body;
    const std::string signed_path = answer.json()["software"]["filePath"];
    // Trust is judged only by the Windows server.
    const std::string trust = server_path_style() == PathStyle::windows ? "trusted" : "not_checked";
    const ordered_json expected = {{"has_signature", true}, {"signer", "Kitbay 测试签名"}, {"signature_trust", trust}};
    const ordered_json written = written_fact(signed_path);
    for (const auto& [member, value] : expected.items()) {
        EXPECT_EQ(answer.json()["facts"][member], value) << member << ": " << answer.body;
        EXPECT_EQ(admin->get("/api/installer_facts").json()["facts"][signed_path][member], value) << member;
        EXPECT_EQ(written[member], value) << member;
    }

    const std::string plain = read_file(fs::u8path(KITBAY_PE_FIXTURES) / "chinese_first.exe");
    const std::string plain_path = upload({{"file", std::string("未签名.exe"), plain}}).json()["software"]["filePath"];
    const ordered_json plain_facts = admin->get("/api/installer_facts").json()["facts"][plain_path];
    ASSERT_TRUE(plain_facts.contains("sha256")) << plain_facts.dump();
    for (const auto& [member, value] : expected.items()) EXPECT_FALSE(plain_facts.contains(member)) << member;
#endif
}

// The kitbay.exe whose resources a test can read: the Windows program under
// test, else in the Windows build the one built beside the tests; "" when
// this run has none (the Linux program carries no resources).
std::string windows_program_here() {
    if (testing_windows_program()) return program_under_test();
#ifdef KITBAY_WINDOWS_PROGRAM
    return KITBAY_WINDOWS_PROGRAM;
#else
    return "";
#endif
}

// The image of the given width (0 for 256) in an .ico file; "" when none.
std::string ico_image(const std::string& ico, unsigned width) {
    const auto byte = [&](std::size_t at) { return std::uint32_t{static_cast<unsigned char>(ico[at])}; };
    const auto u16 = [&](std::size_t at) { return byte(at) | byte(at + 1) << 8; };
    const auto u32 = [&](std::size_t at) { return u16(at) | u16(at + 2) << 16; };
    if (ico.size() < 6) return "";
    for (std::size_t i = 0, entry = 6; i < u16(4) && entry + 16 <= ico.size(); ++i, entry += 16) {
        if (byte(entry) == width && u32(entry + 12) <= ico.size())
            return ico.substr(u32(entry + 12), u32(entry + 8));
    }
    return "";
}

// kitbay.exe says what it is as any installer does: the version resource and
// the icon it is built with, read back through the routes.
TEST_F(HttpInstallerFacts, KitbaysOwnProgramGivesItsVersionAndIcon) {
    const std::string own = windows_program_here();
    if (own.empty()) GTEST_SKIP() << "no kitbay.exe here: the Linux program has no version resource or icon";
    const HttpResult answer = upload({{"file", std::string("kitbay.exe"), read_file(path_from_utf8(own))}});
    ASSERT_EQ(answer.json()["success"], true) << answer.body;
    EXPECT_EQ(answer.json()["software"]["name"], "Kitbay");
    const std::string program_path = answer.json()["software"]["filePath"];
    const ordered_json facts = admin->get("/api/installer_facts").json()["facts"][program_path];
    EXPECT_EQ(facts["product_name"], "Kitbay") << facts.dump();
    EXPECT_EQ(facts["product_version"], std::string(version_text));
    EXPECT_EQ(facts["file_version"], std::string(version_text));
    EXPECT_EQ(facts["publisher"], "Kitbay");
    EXPECT_EQ(facts["description"], "Kitbay 局域网软件分发服务器");

    // The largest image of the icon in the tree: 256 pixels, kept as PNG.
    const HttpResult icon = admin->get(icon_target(program_path));
    ASSERT_EQ(icon.status, 200) << icon.body;
    ASSERT_GE(icon.body.size(), 22u);
    EXPECT_EQ(icon.body.substr(0, 6), std::string("\0\0\1\0\1\0", 6));
    const std::string shipped = ico_image(read_file(path_from_utf8(KITBAY_SOURCE_DIR) / "app" / "kitbay.ico"), 0);
    ASSERT_EQ(shipped.substr(0, 8), "\x89PNG\r\n\x1a\n");
    const std::string served = ico_image(icon.body, 0);
    EXPECT_TRUE(served == shipped) << "served " << served.size() << " bytes of 256 pixels, shipped " << shipped.size();
}

class HttpComputedFacts : public AccountsFixture {};

// Installers that reached the catalogue otherwise than by upload: while the
// server was not running, by a save of the page, or changed since.
TEST_F(HttpComputedFacts, AreComputedInTheBackground) {
    server.reset();
    const std::string before_start = std::string(3 * 1024 * 1024 + 5, 'b');
    std::string first_path;
    ServerOptions options;
    options.before_start = [&](const fs::path& app_dir) {
        write_file(app_dir / fs::u8path("已在目录.exe"), before_start);
        first_path = server_path(app_dir / fs::u8path("已在目录.exe"));
        write_file(app_dir / "data" / "app_data.json", catalogue_of({first_path}).dump());
    };
    start_server(options);
    EXPECT_EQ(digest_when_known(*admin, first_path), digest_hex(digest_of(before_start)));

    // The page saves the catalogue with an entry a folder scan found.
    const fs::path scanned = server->app_dir() / "scanned.msi";
    write_file(scanned, "msi bytes");
    const std::string scanned_path = server_path(scanned);
    const HttpResult saved = admin->post_json(
        "/api/save_local", {{"filename", "app_data.json"}, {"content", catalogue_of({first_path, scanned_path}).dump()}});
    ASSERT_EQ(saved.json()["success"], true) << saved.body;
    EXPECT_EQ(digest_when_known(*admin, scanned_path), digest_hex(digest_of("msi bytes")));

    // Replaced under the same path (and the same size): computed again when asked.
    write_file(scanned, "MSI BYTES");
    add_user("li", "li-password");
    HttpClient li = logged_in("li", "li-password", remote_source);
    EXPECT_EQ(li.post_json("/api/recompute_facts", {{"path", scanned_path}}).status, 403);
    const HttpResult again = admin->post_json("/api/recompute_facts", {{"path", scanned_path}});
    EXPECT_EQ(again.json()["success"], true) << again.body;
    EXPECT_EQ(digest_when_known(*admin, scanned_path, digest_hex(digest_of("msi bytes"))),
              digest_hex(digest_of("MSI BYTES")));
    EXPECT_EQ(digest_when_known(*admin, first_path), digest_hex(digest_of(before_start)));
}

// The fact of the file in the facts document once it carries its CRC-32;
// null when it did not within a generous while.
ordered_json fact_with_crc(const fs::path& document, const std::string& path) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < give_up) {
        try {
            const ordered_json facts = parse_json_text(read_file(document));
            if (facts.contains(path) && facts[path].contains("crc32")) return facts[path];
        } catch (const std::exception&) {
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return nullptr;
}

// Facts kept before the CRC-32 was are computed again at start, CRC and all.
TEST_F(HttpComputedFacts, AFactKeptWithoutItsCrc32IsComputedAgain) {
    TempDir files("kitbay-crc");
    const std::string content = std::string(300 * 1024, 'c') + "安装包";
    write_file(files.path() / "tool.exe", content);
    const std::string path = server_path(files.path() / "tool.exe");
    write_data_file("app_data.json", catalogue_of({path}).dump());
    ASSERT_EQ(admin->post_json("/api/recompute_facts", {{"path", ""}}).json()["success"], true);
    ordered_json fact = fact_with_crc(server->data_dir() / "installer_facts.json", path);
    ASSERT_EQ(fact["crc32"], crc32_of(content));

    ordered_json document = data_json("installer_facts.json");
    document[path].erase("crc32");
    write_data_file("installer_facts.json", document.dump());
    restart_server();
    fact = fact_with_crc(server->data_dir() / "installer_facts.json", path);
    EXPECT_EQ(fact["crc32"], crc32_of(content));
    EXPECT_EQ(fact["sha256"], digest_hex(digest_of(content)));
}

}  // namespace
}  // namespace kitbay::test

// Installer uploads over real sockets: stored names and collisions, the
// catalogue entry and the answer, the log entry, refusals that leave no
// trace, and a malformed catalogue or a cut-off body.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <regex>
#include <thread>

#include "app/app.h"
#include "server/system/rename_file.h"
#include "server/system/utf8_path.h"
#include "support/case_names.h"
#include "support/catalogue_fixture.h"
#include "support/raw_connection.h"
#include "support/temp_dir.h"

namespace kitbay::test {
namespace {

namespace fs = std::filesystem;

// Runs uploads against a live server and compares what it answers with what it leaves in uploads/,
// app_data.json, the log and the temporary files. Uploads go through upload_file or the fixture's
// upload; two cases write the request by hand, one for odd content types and one for a body that
// breaks off. Tables of rows cover names and refusals, where the rows of one table share one test
// body. Tests that need an existing catalogue write app_data.json before they upload. The last
// fixture swaps the step that moves a finished upload into place, to act out a file held by
// another program.
FormPart file_part(const std::string& file_name, const std::string& content) { return {"file", file_name, content}; }

class HttpUpload : public CatalogueFixture {
protected:
    // Sends the file part and no other field, so the display name in the answer has to come from
    // the file name.
    HttpResult upload_file(const std::string& file_name, const std::string& content) {
        return upload({file_part(file_name, content)});
    }

    // The answer refuses with `message`, and nothing of the upload stayed.
    void expect_refused_without_trace(const HttpResult& answer, const std::string& message) {
        // A refusal is still status 200; the outcome is in the body's success member.
        EXPECT_EQ(answer.status, 200);
        // Compared as text, so spacing and member order count too. The message is pasted in
        // unescaped and must hold no quote or backslash.
        EXPECT_EQ(answer.body, R"({"success": false, "message": ")" + message + "\"}");
        // The folder itself must be absent, not just empty, so this helper fits only a test that
        // has stored nothing before the refusal.
        EXPECT_FALSE(fs::exists(uploads()));
        EXPECT_FALSE(data_file_exists("app_data.json"));
        EXPECT_EQ(temporary_files(), std::vector<std::string>{});
    }

    // Waits (at most ten seconds) until the predicate holds; whether it does.
    static bool eventually(const std::function<bool()>& holds) {
        // 500 rounds of 20 ms make the ten seconds; time spent in the predicate comes on top.
        for (int i = 0; i < 500; ++i) {
            if (holds()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // One more look, because the last round slept after its check.
        return holds();
    }
};

// One upload and what should come of it: the name sent, the name under uploads/, and the name
// shown in the catalogue.
struct UploadStep {
    const char* client_name;
    const char* stored;
    const char* display_name;
};

// The steps of a row run in order against the same uploads folder, so a later step meets the files
// the earlier ones stored.
struct NamingCase : CaseRow {
    std::vector<std::string> already_there;  // files in uploads/ before the first upload
    std::vector<UploadStep> steps;
};

class HttpUploadNames : public HttpUpload, public ::testing::WithParamInterface<NamingCase> {};

TEST_P(HttpUploadNames, StoresEachUploadUnderAFreeName) {
    const NamingCase& c = GetParam();
    fs::create_directories(uploads());
    // Gathers every name the folder should hold in the end: the files already there plus one for
    // each upload.
    std::vector<std::string> expected_names = c.already_there;
    for (const std::string& name : c.already_there) write_file(uploads() / path_from_utf8(name), "old");

    for (std::size_t i = 0; i < c.steps.size(); ++i) {
        const UploadStep& step = c.steps[i];
        // The number makes each content different, so reading a file back shows that this very
        // upload landed in it.
        const std::string content = "installer bytes of upload " + std::to_string(i);
        SCOPED_TRACE(std::string("upload ") + std::to_string(i) + " of " + step.client_name);
        ordered_json answer = upload_file(step.client_name, content).json();
        // Ends the row at the first failure, since the names expected of later steps depend on
        // this one being stored.
        ASSERT_EQ(answer["success"], true) << answer.dump();
        EXPECT_EQ(answer["software"]["filePath"], server_data_path(std::string("uploads/") + step.stored));
        EXPECT_EQ(answer["software"]["name"], step.display_name);
        EXPECT_EQ(read_file(uploads() / path_from_utf8(step.stored)), content);
        expected_names.push_back(step.stored);
    }
    // Names were added in upload order and need sorting for the comparison. The row
    // gap_filled_first gathers Setup.EXE, Setup_2.exe, Setup_1.exe, Setup_3.exe, which sorts to
    // Setup.EXE and then 1, 2, 3.
    std::sort(expected_names.begin(), expected_names.end());
    // The whole listing is compared, so an overwritten old file, a file too many or a leftover in
    // the folder would show.
    EXPECT_EQ(names_in(uploads()), expected_names);
    // Only uploads get an entry; the files put there beforehand do not.
    EXPECT_EQ(data_json("app_data.json")["software"].size(), c.steps.size());
}

// A free name keeps the case of its extension, while a numbered one gets it in lower case:
// Setup.EXE, then Setup_1.exe. The lowest free number wins: with Setup.EXE and Setup_2.exe there,
// the uploads take 1 and then 3. The display name comes from the cleaned name before numbering, so
// Setup_1.exe still shows Setup, but con.zip shows _con. Each refused character becomes one
// underscore, as the four in a<b>|c?.msi do.
INSTANTIATE_TEST_SUITE_P(
    HttpCases, HttpUploadNames,
    ::testing::Values(
        NamingCase{"same_name_three_times",
                   {},
                   {{"Setup.exe", "Setup.exe", "Setup"}, {"Setup.exe", "Setup_1.exe", "Setup"},
                    {"Setup.exe", "Setup_2.exe", "Setup"}}},
        NamingCase{"upper_case_extension_twice",
                   {},
                   {{"Setup.EXE", "Setup.EXE", "Setup"}, {"Setup.EXE", "Setup_1.exe", "Setup"}}},
        NamingCase{"several_dots", {}, {{"tool.x64.exe", "tool.x64.exe", "tool.x64"}, {"tool.x64.exe", "tool.x64_1.exe", "tool.x64"}}},
        NamingCase{"gap_filled_first",
                   {"Setup.EXE", "Setup_2.exe"},
                   {{"Setup.EXE", "Setup_1.exe", "Setup"}, {"Setup.EXE", "Setup_3.exe", "Setup"}}},
        NamingCase{"windows_folders_dropped", {}, {{"D:\\软件\\微信安装包.exe", "微信安装包.exe", "微信安装包"}}},
        NamingCase{"posix_folders_dropped", {}, {{"/home/x/tool.deb", "tool.deb", "tool"}}},
        NamingCase{"characters_windows_refuses", {}, {{"a<b>|c?.msi", "a_b__c_.msi", "a_b__c_"}}},
        NamingCase{"reserved_device_name", {}, {{"con.zip", "_con.zip", "_con"}}},
        NamingCase{"trailing_dots_and_spaces", {}, {{"Setup.exe. .", "Setup.exe", "Setup"}}}),
    CaseName());

// The name as the client sends it, and the exact message it is refused with.
struct RefusedNameCase : CaseRow {
    const char* client_name;
    const char* message;
};

class HttpUploadRefusedNames : public HttpUpload, public ::testing::WithParamInterface<RefusedNameCase> {};

TEST_P(HttpUploadRefusedNames, AnswerWithoutStoringAnything) {
    expect_refused_without_trace(upload_file(GetParam().client_name, "data"), GetParam().message);
}

// Two refusals are told apart. A name with no usable extension gets the format message, ending in
// the extension in lower case: .txt for readme.TXT, nothing for setup, and nothing for .exe or
// ..exe, which have no name before the extension. A name with nothing left once folders and
// trailing dots and spaces are gone, such as kits/ or ". . .", counts as no file at all.
INSTANTIATE_TEST_SUITE_P(
    HttpCases, HttpUploadRefusedNames,
    ::testing::Values(RefusedNameCase{"only_an_extension", ".exe", "不支持的文件格式："},
                      RefusedNameCase{"dots_before_the_extension", "..exe", "不支持的文件格式："},
                      RefusedNameCase{"text_file", "readme.TXT", "不支持的文件格式：.txt"},
                      RefusedNameCase{"no_extension", "setup", "不支持的文件格式："},
                      RefusedNameCase{"a_folder_alone", "kits/", "未收到文件"},
                      RefusedNameCase{"only_dots_and_spaces", ". . .", "未收到文件"},
                      RefusedNameCase{"empty_name", "", "未收到文件"}),
    CaseName());

// Both are sent as they stand, so a row can pair a body with a content type that does not fit it.
struct NoFileCase : CaseRow {
    std::string content_type;
    std::string body;
};

class HttpUploadWithoutFile : public HttpUpload, public ::testing::WithParamInterface<NoFileCase> {};

TEST_P(HttpUploadWithoutFile, AnswersThatNoFileCame) {
    const NoFileCase& c = GetParam();
    // Goes past upload(), which builds a form, to send the row's own body and content type.
    expect_refused_without_trace(admin->request(http::verb::post, "/api/upload_installer", {c.body, c.content_type, {}}),
                                 "未收到文件");
}

// Names the boundary used for the bodies below; a row that should fail for its parts must not fail
// for its boundary.
const std::string multipart_type = "multipart/form-data; boundary=" + form_boundary;

// A part counts as the upload only if its field is called file and it carries a file name; the
// first three rows each miss one of these. In multipart_without_boundary the body is a proper form
// and only the header lacks the boundary, so nothing can be split into parts.
INSTANTIATE_TEST_SUITE_P(
    HttpCases, HttpUploadWithoutFile,
    ::testing::Values(
        NoFileCase{"form_without_file_part", multipart_type, form_body({{"name", std::nullopt, "Setup"}})},
        NoFileCase{"file_part_without_file_name", multipart_type, form_body({{"file", std::nullopt, "MZ"}})},
        NoFileCase{"file_under_another_name", multipart_type, form_body({{"installer", "Setup.exe", "MZ"}})},
        NoFileCase{"json_body", "application/json", R"({"file": "Setup.exe"})"},
        NoFileCase{"plain_text", "text/plain", "Setup.exe"},
        NoFileCase{"multipart_without_boundary", "multipart/form-data", form_body({file_part("Setup.exe", "MZ")})},
        NoFileCase{"no_body", "", ""}),
    CaseName());

TEST_F(HttpUpload, TheFirstUploadMakesTheCatalogue) {
    // 3 x 1024 x 1024 bytes, which the log below must give as 3.0MB; counted in millions of bytes
    // it would read 3.1.
    const std::string content(3 * 1024 * 1024, 'z');
    // One field comes before the file and the others after it, so the order of the parts must not
    // matter. The white space around categoryId and name is to be trimmed, with an ideographic
    // space at the end of the name, while the space inside the name stays.
    HttpResult answer = upload({{"categoryId", std::nullopt, " tools "},
                                file_part("Setup.EXE", content),
                                {"name", std::nullopt, "  安装 程序　"},
                                {"version", std::nullopt, "1.2"},
                                {"remark", std::nullopt, "备注"}});
    ASSERT_EQ(answer.status, 200);

    const ordered_json document = data_json("app_data.json");
    // member_names is compared as a list, so the order in which the members are written counts as
    // well.
    EXPECT_EQ(member_names(document), (std::vector<std::string>{"categories", "software"}));
    EXPECT_EQ(document["categories"], ordered_json::array());
    ASSERT_EQ(document["software"].size(), 1u);
    const ordered_json& entry = document["software"][0];
    EXPECT_EQ(member_names(entry), (std::vector<std::string>{"id", "categoryId", "name", "version", "filePath",
                                                              "fileSize", "fileType", "addedDate", "remark"}));
    // The id differs from run to run, so only its form is checked: an s and thirteen digits.
    EXPECT_TRUE(std::regex_match(entry["id"].get<std::string>(), std::regex(R"(s\d{13})"))) << entry["id"];
    EXPECT_EQ(entry["categoryId"], "tools");
    EXPECT_EQ(entry["name"], "安装 程序");
    EXPECT_EQ(entry["version"], "1.2");
    EXPECT_EQ(entry["filePath"], server_data_path("uploads/Setup.EXE"));
    EXPECT_EQ(entry["fileSize"], content.size());
    // The type is in lower case and without the dot, although the stored file keeps .EXE.
    EXPECT_EQ(entry["fileType"], "exe");
    EXPECT_TRUE(std::regex_match(entry["addedDate"].get<std::string>(), std::regex(R"(\d{4}-\d\d-\d\d)")));
    EXPECT_EQ(entry["remark"], "备注");
    // A plain comparison inside EXPECT_TRUE keeps a failure from printing three megabytes twice.
    EXPECT_TRUE(read_file(uploads() / "Setup.EXE") == content);

    const ordered_json result = answer.json();
    EXPECT_EQ(member_names(result), (std::vector<std::string>{"success", "message", "software", "facts"}));
    EXPECT_EQ(result["success"], true);
    EXPECT_EQ(result["message"], "上传成功");
    // The answer carries five of the entry's nine members. Taking the values from the stored entry
    // makes answer and catalogue agree, and comparing the dumps fixes the order too.
    ordered_json expected_software;
    for (const char* name : {"id", "name", "filePath", "fileSize", "fileType"}) expected_software[name] = entry[name];
    EXPECT_EQ(result["software"].dump(), expected_software.dump());

    const ordered_json newest = logs()[0];
    EXPECT_EQ(newest["action"], "upload");
    EXPECT_EQ(newest["username"], "admin");
    EXPECT_EQ(newest["detail"], "安装 程序 (3.0MB)");
    EXPECT_EQ(temporary_files(), std::vector<std::string>{});
}

TEST_F(HttpUpload, AnEntryIsAppendedAndWhatThePageWroteStaysInPlace) {
    // Holds members the upload has no use for (settings, z, extra) and has software before
    // categories, so a server that rebuilt the document from what it knows would be caught.
    write_data_file("app_data.json",
                    R"({"settings": {"theme": "dark"}, "software": [{"id": "old", "extra": [1, 2]}], "categories": [{"id": "c1"}], "z": 1.5})");
    ASSERT_EQ(upload_file("tool.msi", "MSI").json()["success"], true);
    const ordered_json document = data_json("app_data.json");
    EXPECT_EQ(member_names(document), (std::vector<std::string>{"settings", "software", "categories", "z"}));
    EXPECT_EQ(document["settings"].dump(), R"({"theme":"dark"})");
    EXPECT_EQ(document["z"], 1.5);
    ASSERT_EQ(document["software"].size(), 2u);
    // The old entry must not gain the members that a new one has; the new entry goes after it.
    EXPECT_EQ(document["software"][0].dump(), R"({"id":"old","extra":[1,2]})");
    EXPECT_EQ(document["software"][1]["name"], "tool");
    EXPECT_EQ(document["software"][1]["fileType"], "msi");
}

TEST_F(HttpUpload, ADocumentWithoutSoftwareGetsItLast) {
    write_data_file("app_data.json", R"({"categories": [], "settings": {}})");
    ASSERT_EQ(upload_file("tool.7z", "7z").json()["success"], true);
    const ordered_json document = data_json("app_data.json");
    // Members already there keep their places and software is added behind them.
    EXPECT_EQ(member_names(document), (std::vector<std::string>{"categories", "settings", "software"}));
    EXPECT_EQ(document["software"].size(), 1u);
}

TEST_F(HttpUpload, FieldsOfWhiteSpaceAloneAreEmpty) {
    const std::string blank = " \t　\r\n ";  // the ideographic space among them
    // The file name carries Windows folders, so the name used in place of the blank one must lose
    // both folders and extension: D:\kits\Setup.exe gives Setup.
    ordered_json answer = upload({file_part("D:\\kits\\Setup.exe", "MZ"),
                                  {"name", std::nullopt, blank},
                                  {"version", std::nullopt, blank},
                                  {"categoryId", std::nullopt, blank},
                                  {"remark", std::nullopt, blank}})
                              .json();
    ASSERT_EQ(answer["success"], true) << answer.dump();
    const ordered_json entry = data_json("app_data.json")["software"][0];
    EXPECT_EQ(entry["name"], "Setup");
    EXPECT_EQ(entry["version"], "");
    EXPECT_EQ(entry["categoryId"], "");
    EXPECT_EQ(entry["remark"], "");
    // The log shows the fallback name as well; two bytes round to 0.0MB.
    EXPECT_EQ(logs()[0]["detail"], "Setup (0.0MB)");
}

TEST_F(HttpUpload, TheFirstFilePartCounts) {
    // The name field comes after both files and still applies to the first.
    ordered_json answer =
        upload({file_part("first.exe", "first bytes"), file_part("second.exe", "second bytes"), {"name", std::nullopt, "One"}})
            .json();
    ASSERT_EQ(answer["success"], true) << answer.dump();
    EXPECT_EQ(answer["software"]["name"], "One");
    EXPECT_EQ(names_in(uploads()), std::vector<std::string>{"first.exe"});
    EXPECT_EQ(read_file(uploads() / "first.exe"), "first bytes");
    // The second file must not linger as a temporary file either.
    EXPECT_EQ(temporary_files(), std::vector<std::string>{});
}

// Shows the order of the work: the file is moved into uploads/ before the catalogue gets its
// entry, and the log is written only after that. A failure at the catalogue therefore leaves the
// file behind and no log entry.
TEST_F(HttpUpload, AMalformedCatalogueFailsAndStaysAsItWas) {
    // Breaks off inside an entry and has a CRLF line end, so any rewriting of the file would show
    // in the comparison below.
    const std::string malformed = "{\"software\": [\r\n  {\"id\": \"s1\",";
    write_data_file("app_data.json", malformed);
    // The log may already hold entries from before the upload, so the count is compared rather
    // than expected to be zero.
    const std::size_t entries_before = logs().size();
    ordered_json answer = upload_file("Setup.exe", "MZ").json();
    EXPECT_EQ(answer["success"], false);
    const std::string message = answer["message"].get<std::string>();
    // The message must begin with the prefix and, by the next check, go on with some reason after
    // it. The wording of the reason is left open.
    EXPECT_EQ(message.rfind("上传失败：", 0), 0u) << message;
    EXPECT_GT(message.size(), std::string("上传失败：").size()) << message;
    EXPECT_EQ(read_file(server->data_dir() / "app_data.json"), malformed);
    // The stored file stays, with no entry pointing to it and nothing logged.
    EXPECT_EQ(names_in(uploads()), std::vector<std::string>{"Setup.exe"});
    EXPECT_EQ(logs().size(), entries_before);
    EXPECT_EQ(temporary_files(), std::vector<std::string>{});
    // The next upload of the name takes the next free one.
    write_data_file("app_data.json", "{}");
    EXPECT_EQ(upload_file("Setup.exe", "MZ").json()["software"]["filePath"], server_data_path("uploads/Setup_1.exe"));
}

TEST_F(HttpUpload, ACutOffUploadLeavesNothing) {
    RawConnection connection(server->port());
    const std::string part_head = "--" + form_boundary +
                                  "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"cut.exe\"\r\n\r\n";
    // Announces 100,000,000 bytes but sends little more than 256 KiB, so the server is still
    // waiting for the rest when the connection closes.
    connection.send("POST /api/upload_installer HTTP/1.1\r\nHost: x\r\nCookie: session_token=" + admin->session_token +
                    "\r\nContent-Type: multipart/form-data; boundary=" + form_boundary +
                    "\r\nContent-Length: 100000000\r\n\r\n" + part_head + std::string(256 * 1024, 'x'));
    // The file part is being received into its temporary file...
    ASSERT_TRUE(eventually([&] { return !temporary_files().empty(); }));
    connection.close();
    // ...which goes with the connection.
    EXPECT_TRUE(eventually([&] { return temporary_files().empty(); })) << temporary_files().front();
    // Looked at only after the wait above, when the server has already dealt with the lost
    // connection.
    EXPECT_FALSE(fs::exists(uploads()));
    EXPECT_FALSE(data_file_exists("app_data.json"));
    // The server goes on.
    EXPECT_EQ(upload_file("after.exe", "MZ").json()["success"], true);
}

// Antivirus or OneDrive opens a fresh file at once and holds it for a
// moment; Windows refuses to move it meanwhile. The finished upload waits
// for it (on a worker) rather than being thrown away.
class HttpUploadOfAHeldFile : public HttpUpload {
protected:
    // Has to run before the upload, as it starts the server with the replaced move. The duration
    // is captured by value because the callbacks outlive this call.
    void start_holding(std::chrono::milliseconds held) {
        ServerOptions options;
        options.prepare_app = [held](App& app) {
            // The time of the first attempt sits behind a shared pointer, so it outlasts a single
            // call and copies of the callback share it; the lambda is not mutable and could not
            // change a plain captured value.
            app.catalogue.move_upload = [held, first = std::make_shared<std::optional<std::chrono::steady_clock::time_point>>()](
                                            const fs::path& from, const fs::path& to) {
                const auto now = std::chrono::steady_clock::now();
                // The holding time counts from the first attempt to move, not from the server's
                // start, so slow preparation cannot use it up.
                if (!*first) *first = now;
                // With a hold of one second, the first attempt sees zero elapsed and fails, and so
                // does each one until a full second has passed.
                if (now - **first < held)
                    throw FileInUse("cannot move file", from, to,
                                    std::make_error_code(std::errc::device_or_resource_busy));
                // The hold is over, so the file really is moved.
                rename_no_replace(from, to);
            };
        };
        start_server(options);
    }
};

TEST_F(HttpUploadOfAHeldFile, IsStoredOnceTheOtherProgramLetsGo) {
    // Short enough for the upload's own waiting to outlast it.
    start_holding(std::chrono::seconds(1));
    const ordered_json answer = upload_file("Setup.exe", "MZ held").json();
    ASSERT_EQ(answer["success"], true) << answer.dump();
    EXPECT_EQ(answer["software"]["filePath"], server_data_path("uploads/Setup.exe"));
    EXPECT_EQ(read_file(uploads() / "Setup.exe"), "MZ held");
    EXPECT_EQ(data_json("app_data.json")["software"].size(), 1u);
    EXPECT_EQ(temporary_files(), std::vector<std::string>{});
}

TEST_F(HttpUploadOfAHeldFile, HeldForTooLongFailsAndLeavesNothing) {
    // Far longer than the upload keeps trying, so the move never succeeds and the server has to
    // give up.
    start_holding(std::chrono::hours(1));
    const ordered_json answer = upload_file("Setup.exe", "MZ held").json();
    EXPECT_EQ(answer["success"], false);
    EXPECT_EQ(answer["message"].get<std::string>().rfind("上传失败：", 0), 0u) << answer.dump();
    // Unlike a failure at the catalogue, a failed move leaves no file under the final name, and
    // the temporary file goes too.
    EXPECT_EQ(names_in(uploads()), std::vector<std::string>{});
    EXPECT_FALSE(data_file_exists("app_data.json"));
    EXPECT_EQ(temporary_files(), std::vector<std::string>{});
}

}  // namespace
}  // namespace kitbay::test

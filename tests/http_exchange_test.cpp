// Export of the page's text as a download and import of a file the user
// picks, over real sockets.
#include <gtest/gtest.h>

#include <string>

#include "server/files/document_limit.h"
#include "support/accounts_fixture.h"
#include "support/case_names.h"

namespace kitbay::test {
namespace {

// Posts JSON to /api/save_file and multipart forms to /api/open_file, then checks the status,
// headers and body of what comes back. Row structs built on CaseRow pair one request with its
// expected answer; a TEST_P body reads its row through GetParam, and the instantiation below it
// supplies the rows. Both endpoints report input they cannot use with status 200 and success
// false, so failure has to be judged by the body, while a caller at another address gets 403.
class HttpSaveFile : public AccountsFixture {};

struct ExportCase : CaseRow {
    // Parsed by the test before it is sent, so it has to be valid JSON; malformed bodies belong in
    // ExportFailureCase.
    const char* body;  // JSON text
    const char* disposition;
    // Compared as a C string, so an expected content cannot hold a NUL character.
    const char* content;
};

class HttpSaveFileNames : public HttpSaveFile, public ::testing::WithParamInterface<ExportCase> {};

TEST_P(HttpSaveFileNames, AnswerAnAttachmentUnderTheFinalName) {
    const ExportCase& row = GetParam();
    const HttpResult res = admin->post_json("/api/save_file", parse_json_text(row.body));
    EXPECT_EQ(res.status, 200);
    EXPECT_EQ(res.header("Content-Type"), "application/octet-stream");
    EXPECT_EQ(res.header("Content-Disposition"), row.disposition);
    EXPECT_EQ(res.header("Access-Control-Allow-Origin"), "");
    EXPECT_EQ(res.body, row.content);
}

// The extension defaults to .json and is added unless the name already ends with it, case
// included: backup.JSON becomes backup.JSON.json. An absent name becomes data.json, so txt without
// a dot gives data.jsontxt, but an empty name stays empty and gives .json. Characters that cannot
// stand in the plain filename turn into underscores, and filename* then carries the real name: 备份
// gives two underscores and six percent-encoded bytes.
INSTANTIATE_TEST_SUITE_P(
    HttpCases, HttpSaveFileNames,
    ::testing::Values(
        ExportCase{"no_fields", "{}", "attachment; filename=\"data.json\"", ""},
        ExportCase{"extension_appended", R"({"suggested_name": "backup"})", "attachment; filename=\"backup.json\"", ""},
        ExportCase{"extension_compared_with_case", R"({"suggested_name": "backup.JSON"})",
                   "attachment; filename=\"backup.JSON.json\"", ""},
        ExportCase{"extension_already_there", R"({"suggested_name": "a.json"})", "attachment; filename=\"a.json\"",
                   ""},
        ExportCase{"empty_name", R"({"suggested_name": ""})", "attachment; filename=\".json\"", ""},
        ExportCase{"empty_extension", R"({"suggested_name": "notes", "default_ext": ""})",
                   "attachment; filename=\"notes\"", ""},
        ExportCase{"extension_without_dot", R"({"default_ext": "txt"})", "attachment; filename=\"data.jsontxt\"", ""},
        ExportCase{"chinese_name", R"({"suggested_name": "备份"})",
                   "attachment; filename=\"__.json\"; filename*=UTF-8''%E5%A4%87%E4%BB%BD.json", ""},
        ExportCase{"quote_in_name", R"({"suggested_name": "a\"b"})",
                   "attachment; filename=\"a_b.json\"; filename*=UTF-8''a%22b.json", ""},
        ExportCase{"content_sent_as_is", R"({"content": "a\r\nb\n中"})", "attachment; filename=\"data.json\"",
                   "a\r\nb\n中"}),
    CaseName());

struct ExportFailureCase : CaseRow {
    // Sent byte for byte rather than through a JSON value, which lets rows hold a cut-off document
    // or an array.
    std::string body;
    const char* content_type;
    // Expected message; "" for any text.
    const char* message;
};

class HttpSaveFileFailures : public HttpSaveFile, public ::testing::WithParamInterface<ExportFailureCase> {};

TEST_P(HttpSaveFileFailures, AnswerTheEnvelopeTextInAsciiWithoutJsonHeaders) {
    const ExportFailureCase& row = GetParam();
    const HttpResult res = admin->request(http::verb::post, "/api/save_file", {row.body, row.content_type, {}});
    EXPECT_EQ(res.status, 200);
    EXPECT_EQ(res.header("Content-Type"), "");
    EXPECT_EQ(res.header("Content-Disposition"), "");
    EXPECT_EQ(res.header("Access-Control-Allow-Origin"), "");
    // The unsigned type matters: where char is signed, bytes from 0x80 up would be negative and
    // pass this comparison.
    for (unsigned char c : res.body) EXPECT_LT(c, 0x80) << res.body;
    // Matched against the raw text at position 0, which pins the spacing and key order that a
    // parsed comparison of single fields would not show.
    EXPECT_EQ(res.body.rfind("{\"success\": false, \"message\": \"", 0), 0u) << res.body;
    const ordered_json answer = res.json();
    EXPECT_FALSE(answer["message"].get<std::string>().empty());
    // An empty expected message starts with its terminator, so the exact comparison is skipped and
    // only the non-empty check above applies.
    if (*row.message) {
        EXPECT_EQ(answer["message"], row.message);
    }
}

INSTANTIATE_TEST_SUITE_P(
    HttpCases, HttpSaveFileFailures,
    ::testing::Values(
        ExportFailureCase{"name_null", R"({"suggested_name": null})", "application/json", "字段 suggested_name 必须是文本"},
        ExportFailureCase{"extension_number", R"({"default_ext": 1})", "application/json", "字段 default_ext 必须是文本"},
        ExportFailureCase{"content_object", R"({"content": {"a": 1}})", "application/json", "字段 content 必须是文本"},
        ExportFailureCase{"line_feed_in_name", R"({"suggested_name": "a\nb"})", "application/json",
                          "文件名不能含有换行符或空字符"},
        ExportFailureCase{"carriage_return_in_name", R"({"suggested_name": "a\rb"})", "application/json",
                          "文件名不能含有换行符或空字符"},
        ExportFailureCase{"nul_in_extension", R"({"default_ext": ".j\u0000"})", "application/json",
                          "文件名不能含有换行符或空字符"},
        ExportFailureCase{"malformed_body", "{\"content\": ", "application/json", ""},
        ExportFailureCase{"body_not_an_object", "[1, 2]", "application/json", ""}),
    CaseName());

TEST_F(HttpSaveFile, TheFailureTextEscapesEveryCharacterOutsideAscii) {
    const HttpResult res = admin->post_json("/api/save_file", {{"suggested_name", nullptr}});
    EXPECT_EQ(res.body, R"({"success": false, "message": "\u5b57\u6bb5 suggested_name \u5fc5\u987b\u662f\u6587\u672c"})");
}

// A multipart form with one part, as a browser sends a chosen file.
std::string form_with_file(const std::string& field, const std::string& filename, const std::string& bytes) {
    // The line break before the closing boundary belongs to the boundary, so the file's bytes
    // arrive unchanged even when they end in a line end. Field and filename are inserted as given;
    // a caller has to escape quotes and backslashes itself.
    return "--kb-boundary\r\nContent-Disposition: form-data; name=\"" + field + "\"; filename=\"" + filename +
           "\"\r\nContent-Type: application/octet-stream\r\n\r\n" + bytes + "\r\n--kb-boundary--\r\n";
}

// The boundary has to equal the one written in form_with_file without its two leading dashes.
const char* const form_type = "multipart/form-data; boundary=kb-boundary";

class HttpOpenFile : public AccountsFixture {
protected:
    HttpResult open_file(HttpClient& client, const std::string& body, const std::string& type = form_type) {
        return client.request(http::verb::post, "/api/open_file", {body, type, {}});
    }
};

struct ImportCase : CaseRow {
    std::string body;
    // Expected answer as JSON text; "<error>" for success false with an error text.
    const char* answer;
};

class HttpOpenFileCases : public HttpOpenFile, public ::testing::WithParamInterface<ImportCase> {};

TEST_P(HttpOpenFileCases, AnswerTheFileText) {
    const ImportCase& row = GetParam();
    const HttpResult res = open_file(*admin, row.body);
    EXPECT_EQ(res.status, 200);
    if (std::string(row.answer) == "<error>") {
        EXPECT_EQ(res.json()["success"], false) << res.body;
        EXPECT_FALSE(res.json()["message"].get<std::string>().empty());
        // Keeps a file that arrived but could not be read apart from a form in which none was
        // chosen.
        EXPECT_NE(res.json()["message"], "未选择文件");
    } else {
        EXPECT_EQ(res.json(), parse_json_text(row.answer)) << res.body;
    }
}

// An empty file with a name succeeds with empty content, while an empty filename counts as no
// choice. Four backslashes in the source are two on the wire and one after unquoting, and only the
// last path component is returned. The gbk.txt bytes fail as UTF-8 because 0xD6 needs a
// continuation byte and 0xD0 is not one.
INSTANTIATE_TEST_SUITE_P(
    HttpCases, HttpOpenFileCases,
    ::testing::Values(
        ImportCase{"plain_text", form_with_file("file", "data.json", "{\"a\": 1}"),
                   R"({"success": true, "content": "{\"a\": 1}", "path": "data.json"})"},
        ImportCase{"bom_dropped_line_ends_kept", form_with_file("file", "a.txt", "\xEF\xBB\xBFx\r\ny\r"),
                   R"({"success": true, "content": "x\r\ny\r", "path": "a.txt"})"},
        ImportCase{"empty_file", form_with_file("file", "empty.json", ""),
                   R"({"success": true, "content": "", "path": "empty.json"})"},
        // The quoted name escapes its backslashes on the wire.
        ImportCase{"windows_client_path_reduced", form_with_file("file", "C:\\\\Users\\\\张三\\\\导出.json", "[]"),
                   R"({"success": true, "content": "[]", "path": "导出.json"})"},
        ImportCase{"not_utf8", form_with_file("file", "gbk.txt", "\xD6\xD0\xCE\xC4"), "<error>"},
        ImportCase{"no_file_part", form_with_file("other", "a.json", "[]"),
                   R"({"success": false, "message": "未选择文件"})"},
        ImportCase{"file_input_left_empty", form_with_file("file", "", ""),
                   R"({"success": false, "message": "未选择文件"})"}),
    CaseName());

struct NoFormCase : CaseRow {
    const char* body;
    const char* content_type;
};

class HttpOpenFileWithoutForm : public HttpOpenFile, public ::testing::WithParamInterface<NoFormCase> {};

// The body is read and dropped: the page is told that no file was chosen.
TEST_P(HttpOpenFileWithoutForm, HasNoFile) {
    const HttpResult res = open_file(*admin, GetParam().body, GetParam().content_type);
    EXPECT_EQ(res.status, 200);
    EXPECT_EQ(res.json(), ordered_json({{"success", false}, {"message", "未选择文件"}})) << res.body;
}

// Naming a file in a JSON field does not count as sending one, and a multipart type without a
// boundary gives no way to find the parts.
INSTANTIATE_TEST_SUITE_P(HttpCases, HttpOpenFileWithoutForm,
                         ::testing::Values(NoFormCase{"no_body", "", ""},
                                           NoFormCase{"json_body", R"({"file": "a.json"})", "application/json"},
                                           NoFormCase{"text_body", "a,b\r\n", "text/plain"},
                                           NoFormCase{"form_without_boundary", "x", "multipart/form-data"}),
                         CaseName());

// What save_file exported can come back in: the limit is that of its body.
TEST_F(HttpOpenFile, AFileOfExactlyTheDocumentLimitIsReadAndOneByteMoreIsNot) {
    // Parentheses select the count-and-character constructor; braces would be taken as a list of
    // characters.
    std::string bytes(document_limit, 'b');
    // The limit applies to the file's own bytes: the form around them makes this request body
    // longer than document_limit, and it is still accepted.
    EXPECT_EQ(open_file(*admin, form_with_file("file", "big.json", bytes)).json()["content"], bytes);
    bytes += 'b';
    const HttpResult res = open_file(*admin, form_with_file("file", "big.json", bytes));
    EXPECT_EQ(res.json(), ordered_json({{"success", false}, {"message", "文件超过 64 MB，不能打开"}})) << res.body;
}

TEST_F(HttpOpenFile, AnAdministratorElsewhereIsRefused) {
    // Same account and password as a local administrator, and the form is valid, so the source
    // address is what causes the refusal.
    HttpClient remote_admin = logged_in("admin", seed_admin_password, remote_source);
    const HttpResult res = open_file(remote_admin, form_with_file("file", "a.json", "[]"));
    EXPECT_EQ(res.status, 403);
    EXPECT_EQ(res.json()["message"], "此操作仅限服务端执行");
}

}  // namespace
}  // namespace kitbay::test

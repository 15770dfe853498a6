// The refresh of recorded sizes over real sockets: the answer, what it
// counts against the files on disk, the rewrite, and documents it refuses.
#include <gtest/gtest.h>

#include "server/files/document_limit.h"
#include "server/system/utf8_path.h"
#include "support/case_names.h"
#include "support/catalogue_fixture.h"
#include "support/temp_dir.h"

namespace kitbay::test {
namespace {

class HttpRefreshSizes : public CatalogueFixture {
protected:
    // Gives back the whole answer, because the tests compare the body as text, with its member
    // order and spacing, and not only its parsed values.
    HttpResult refresh() { return admin->post_json("/api/refresh_sizes", {}); }

    // The raw bytes of the file: parsing would lose the line ends and indentation that some tests
    // check.
    std::string catalogue_text() const { return read_file(server->data_dir() / "app_data.json"); }
};

TEST_F(HttpRefreshSizes, WithoutACatalogueNothingIsCreated) {
    HttpResult answer = refresh();
    EXPECT_EQ(answer.status, 200);
    // A missing catalogue is reported inside the envelope, with status 200, so a caller has to
    // look at "success".
    EXPECT_EQ(answer.body, R"({"success": false, "message": "数据文件不存在"})");
    EXPECT_FALSE(data_file_exists("app_data.json"));
}

TEST_F(HttpRefreshSizes, CountsTheEntriesWhoseFilesChanged) {
    write_file(server->data_dir() / path_from_utf8("十字节.exe"), "0123456789");
    write_file(server->data_dir() / "empty.msi", "");
    ordered_json software = ordered_json::array();
    software.push_back({{"id", "stale"}, {"filePath", server_data_path("十字节.exe")}, {"fileSize", 3}});
    software.push_back({{"id", "empty_without_size"}, {"filePath", server_data_path("empty.msi")}});
    software.push_back({{"id", "gone"}, {"filePath", server_data_path("gone.exe")}, {"fileSize", 7}});
    software.push_back({{"id", "as_text"}, {"filePath", server_data_path("十字节.exe")}, {"fileSize", "10"}});
    software.push_back({{"id", "right"}, {"fileSize", 10}, {"filePath", server_data_path("十字节.exe")}, {"x", true}});
    write_data_file("app_data.json", ordered_json{{"software", software}, {"categories", ordered_json::array()}}.dump());

    HttpResult answer = refresh();
    // The two counted are "stale", 3 becoming 10, and "as_text", the string "10" becoming the
    // number 10. The missing file keeps its 7, the right size stays, and an empty file without a
    // recorded size counts as unchanged.
    EXPECT_EQ(answer.body, R"({"success": true, "updated": 2, "message": "已刷新 2 个文件大小"})");
    const ordered_json document = data_json("app_data.json");
    EXPECT_EQ(member_names(document), (std::vector<std::string>{"software", "categories"}));
    const ordered_json& entries = document["software"];
    EXPECT_EQ(entries[0]["fileSize"], 10);
    // No zero is added for the empty file: a missing size stays missing.
    EXPECT_FALSE(entries[1].contains("fileSize"));
    EXPECT_EQ(entries[2]["fileSize"], 7);
    EXPECT_EQ(entries[3]["fileSize"], 10);
    EXPECT_TRUE(entries[3]["fileSize"].is_number());
    // This entry has its size before its path and a member the refresh does not use. Both the
    // order and the extra member must survive the rewrite.
    EXPECT_EQ(member_names(entries[4]), (std::vector<std::string>{"id", "fileSize", "filePath", "x"}));

    // Nothing left to change, and the file is still written: a compact copy comes back laid out.
    write_data_file("app_data.json", document.dump());
    EXPECT_EQ(refresh().body, R"({"success": true, "updated": 0, "message": "已刷新 0 个文件大小"})");
    // A search from position 0 that must match at 0 is a test for a prefix. The file was put there
    // in compact form, so line ends and indentation can only come from the refresh having written
    // it.
    EXPECT_EQ(catalogue_text().rfind("{\r\n  \"software\": [\r\n    {\r\n", 0), 0u) << catalogue_text();
}

// Documents are read whole: one beyond the limit of a save's body is refused
// before it is held; one of exactly that size is read.
TEST_F(HttpRefreshSizes, ACatalogueBeyondTheDocumentLimitIsNotRead) {
    const std::string document = R"({"categories": [], "software": []})";
    // The padding brings the text to exactly one byte over the limit. Trailing spaces are valid
    // JSON, so the size is the sole reason for a refusal, and removing one space below makes the
    // same document acceptable.
    std::string text = document + std::string(document_limit + 1 - document.size(), ' ');
    write_data_file("app_data.json", text);
    EXPECT_EQ(refresh().body, R"({"success": false, "message": "文件超过 64 MB，不能读取"})");
    text.pop_back();
    write_data_file("app_data.json", text);
    EXPECT_EQ(refresh().body, R"({"success": true, "updated": 0, "message": "已刷新 0 个文件大小"})");
}

TEST_F(HttpRefreshSizes, ADocumentWithoutSoftwareIsRewrittenAsItWas) {
    write_data_file("app_data.json", R"({"categories":[{"id":"c1"}]})");
    EXPECT_EQ(refresh().body, R"({"success": true, "updated": 0, "message": "已刷新 0 个文件大小"})");
    // Only the layout changes: no empty "software" array is added.
    EXPECT_EQ(catalogue_text(), "{\r\n  \"categories\": [\r\n    {\r\n      \"id\": \"c1\"\r\n    }\r\n  ]\r\n}");
}

struct RefusedDocumentCase : CaseRow {
    const char* document;
    const char* message;  // empty: whatever the parser says
};

class HttpRefreshRefuses : public HttpRefreshSizes, public ::testing::WithParamInterface<RefusedDocumentCase> {};

TEST_P(HttpRefreshRefuses, LeavesTheFileByteForByte) {
    // An earlier entry that would change proves nothing half-done is written.
    write_file(server->data_dir() / "a.exe", "abc");
    std::string document = GetParam().document;
    const std::string placeholder = "<a.exe>";
    // The path is known only once the server runs, so the table holds a placeholder. dump()
    // supplies the quotes and escapes the backslashes of a Windows path. One replacement is
    // enough, as each document has the placeholder once.
    if (auto at = document.find(placeholder); at != std::string::npos)
        document.replace(at, placeholder.size(), ordered_json(server_data_path("a.exe")).dump());
    write_data_file("app_data.json", document);

    ordered_json answer = refresh().json();
    EXPECT_EQ(answer["success"], false);
    const std::string message = answer["message"].get<std::string>();
    // An empty expected text leaves the parser's wording open, but the check below still asks for
    // some message.
    if (*GetParam().message) {
        EXPECT_EQ(message, GetParam().message);
    }
    EXPECT_FALSE(message.empty());
    // The documents are compact, so even a rewrite with the same values would differ from the text
    // put there.
    EXPECT_EQ(catalogue_text(), document);
}

// Where there is an entry for a.exe, its size is wrong or absent while the file has 3 bytes, so a
// refresh that wrote before checking the whole document would alter it.
INSTANTIATE_TEST_SUITE_P(
    HttpCases, HttpRefreshRefuses,
    ::testing::Values(
        RefusedDocumentCase{"not_json", "{\"software\": [{\"filePath\": <a.exe>, \"fileSize\": 1}", ""},
        RefusedDocumentCase{"top_level_array", "[{\"filePath\": <a.exe>}]", "数据文件的顶层不是对象"},
        RefusedDocumentCase{"software_not_an_array", "{\"software\": {\"filePath\": <a.exe>}}", "数据文件中的 software 不是数组"},
        RefusedDocumentCase{"entry_not_an_object", "{\"software\": [{\"filePath\": <a.exe>}, \"b.exe\"]}",
                            "数据文件的 software 中有不是对象的条目"}),
    CaseName());

}  // namespace
}  // namespace kitbay::test

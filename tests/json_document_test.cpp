/*
 * Exercises the JSON documents kept in an application's data folder: their layout on disk, reads
 * with and without a fallback, and what becomes of a file that a write finds unusable. The tests
 * reach the files both through the document functions and directly, so that one side can be
 * checked against the other. A read leaves a bad file as it is; a write first moves it aside under
 * a name that starts with the document's own, unless the caller declares the existing file
 * trusted.
 */
#include "server/files/json_document.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "server/files/file_bytes.h"
#include "server/system/utf8_path.h"
#include "support/case_names.h"
#include "support/json_texts.h"
#include "support/temp_dir.h"

namespace kitbay {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::TempDir;
using test::write_file;

class JsonDocument : public ::testing::Test {
protected:
    // A Chinese folder name proves that paths reach the OS as Unicode.
    TempDir folder{"kitbay-文档-测试"};
    // Stays below folder: members are initialised in the order they are declared, and both this
    // one and data take their value from folder.
    AppPaths paths = app_paths_in(folder.utf8());
    fs::path data = folder.path() / "data";

    // Sorted because a directory is listed in no fixed order. As a prefix, users.json sorts before
    // users.json.unreadable-..., which is why tests may take names[0] and names[1] for the
    // document and its set-aside copy. The data folder has to exist, or the iterator throws.
    std::vector<std::string> files_in_data() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(data)) names.push_back(path_to_utf8(entry.path().filename()));
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST_F(JsonDocument, DataDirectoryIsMadeOnFirstUseAndAgainAfterRemoval) {
    EXPECT_FALSE(fs::exists(data));
    EXPECT_EQ(path_from_utf8(get_data_dir(paths)), data);
    EXPECT_TRUE(fs::is_directory(data));
    // A get_data_dir that only remembered having made the folder would leave it missing after
    // this.
    fs::remove_all(data);
    get_data_dir(paths);
    EXPECT_TRUE(fs::is_directory(data));
}

TEST_F(JsonDocument, WritesTheDocumentLayoutAndReadsItBack) {
    ordered_json value = {{"admin", {{"remark", "系统管理员"}, {"dir", "C:\\Program Files"}, {"n", 42}}}};
    write_json_document(paths, "users.json", value);
    // Compared byte for byte: two-space indents, CRLF line ends, none after the last brace,
    // members in the order given, and Chinese text left unescaped.
    EXPECT_EQ(read_file(data / "users.json"),
              "{\r\n  \"admin\": {\r\n    \"remark\": \"系统管理员\",\r\n    \"dir\": \"C:\\\\Program Files\",\r\n"
              "    \"n\": 42\r\n  }\r\n}");
    EXPECT_EQ(read_json_document(paths, "users.json"), value);
    EXPECT_EQ(files_in_data(), std::vector<std::string>{"users.json"});  // no temporary file left behind
}

TEST_F(JsonDocument, ChineseFileNamesWork) {
    write_json_document(paths, "目录.json", ordered_json::array({"软件"}));
    EXPECT_EQ(read_json_document(paths, "目录.json"), ordered_json::array({"软件"}));
    // Write and read could agree on a wrongly encoded name and still pass; looking for the file
    // itself catches that.
    EXPECT_TRUE(fs::exists(data / path_from_utf8("目录.json")));
}

TEST_F(JsonDocument, SkipsAByteOrderMarkAndAcceptsCrLf) {
    write_file(data / "logs.json", "\xEF\xBB\xBF[\r\n  1,\r\n  2\r\n]");
    EXPECT_EQ(read_json_document(paths, "logs.json"), ordered_json::array({1, 2}));
}

struct UnreadableCase : test::CaseRow {
    std::string content;
    bool parses;  // valid JSON of the wrong kind: read as is, set aside all the same
};

// JsonDocument is already a testing::Test, so the parameter comes in through WithParamInterface;
// TestWithParam would bring a second Test base.
class UnreadableDocument : public JsonDocument, public ::testing::WithParamInterface<UnreadableCase> {};

TEST_P(UnreadableDocument, GivesTheFallbackAndIsSetAsideBeforeAWrite) {
    write_file(data / "users.json", GetParam().content);
    const ordered_json fallback = {{"seed", true}};
    // The row [1, 2, 3] is valid JSON, so a read returns it instead of the fallback; only the rest
    // of the test applies to it.
    if (!GetParam().parses) {
        EXPECT_EQ(read_json_document(paths, "users.json", fallback), fallback);
        EXPECT_THROW(read_json_document(paths, "users.json"), std::exception);
    }
    EXPECT_EQ(read_file(data / "users.json"), GetParam().content);  // reading leaves it untouched

    write_json_document(paths, "users.json", ordered_json{{"admin", ordered_json::object()}});
    auto names = files_in_data();
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[0], "users.json");
    // rfind with position 0 can match only at the start, so this tests for a prefix. The end of
    // the name is left open.
    EXPECT_EQ(names[1].rfind("users.json.unreadable-", 0), 0u) << names[1];
    EXPECT_EQ(read_file(data / names[1]), GetParam().content);
}

// The NUL row states its length because a string made from the bare literal would stop at the NUL:
// {"a": 1} is 8 bytes, and the NUL and two braces make 11.
INSTANTIATE_TEST_SUITE_P(Cases, UnreadableDocument,
                         ::testing::Values(UnreadableCase{"Empty", "", false},
                                           UnreadableCase{"NotJson", "not json at all", false},
                                           UnreadableCase{"Truncated", "{\"admin\": {\"role\"", false},
                                           UnreadableCase{"BadUtf8", "{\"a\": \"\xFF\xFE\"}", false},
                                           UnreadableCase{"OtherKind", "[1, 2, 3]", true},
                                           UnreadableCase{"NulAfterValidJson", std::string("{\"a\": 1}\0{{", 11), false},
                                           UnreadableCase{"TooManyMembers", test::object_of_keys(max_json_object_members + 1), false}),
                         test::CaseName());

// Read whole, a document beyond the limit would be held before it is judged:
// it is refused on its size (the file here is sparse) and set aside as unreadable.
TEST_F(JsonDocument, ADocumentBeyondTheLimitIsUnreadable) {
    write_file(data / "users.json", "");
    fs::resize_file(data / "users.json", document_limit + 1);
    const ordered_json fallback = {{"seed", true}};
    EXPECT_EQ(read_json_document(paths, "users.json", fallback), fallback);
    // The NUL bytes that fill the file would not parse either, so only the exception type tells
    // that its size was the reason.
    EXPECT_THROW(read_json_document(paths, "users.json"), FileTooLarge);

    write_json_document(paths, "users.json", ordered_json{{"admin", ordered_json::object()}});
    const auto names = files_in_data();
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[1].rfind("users.json.unreadable-", 0), 0u) << names[1];
    EXPECT_EQ(fs::file_size(data / names[1]), document_limit + 1);
}

TEST_F(JsonDocument, AnOwnerCheckDecidesWhatIsUsable) {
    // The content is valid JSON and an object, yet the caller's check refuses it. The read then
    // falls back and the write sets the file aside, which leaves two files.
    auto accounts_only = [](const ordered_json& v) { return v.is_object() && !v.contains("bad"); };
    write_file(data / "users.json", R"({"bad": 1})");
    EXPECT_EQ(read_json_document(paths, "users.json", ordered_json::object(), accounts_only), ordered_json::object());
    write_json_document(paths, "users.json", ordered_json{{"good", 1}}, accounts_only);
    EXPECT_EQ(files_in_data().size(), 2u);
}

TEST_F(JsonDocument, AUsableDocumentIsReplacedInPlace) {
    write_json_document(paths, "users.json", ordered_json{{"a", 1}});
    write_json_document(paths, "users.json", ordered_json{{"a", 1}, {"b", 2}});
    EXPECT_EQ(files_in_data(), std::vector<std::string>{"users.json"});
    EXPECT_EQ(read_json_document(paths, "users.json"), (ordered_json{{"a", 1}, {"b", 2}}));
}

TEST_F(JsonDocument, ATrustedWriteReplacesTheFileUnread) {
    write_file(data / "users.json", "not json at all");
    // Without trusted, this content would be set aside, as the NotJson row shows. Here the old
    // bytes are simply gone, so a caller should pass it only for a file whose content it can lose.
    write_json_document(paths, "users.json", ordered_json{{"a", 1}}, {}, ExistingDocument::trusted);
    EXPECT_EQ(files_in_data(), std::vector<std::string>{"users.json"});
    EXPECT_EQ(read_json_document(paths, "users.json"), (ordered_json{{"a", 1}}));
}

TEST_F(JsonDocument, TheStampFollowsTheFile) {
    EXPECT_FALSE(document_stamp(paths, "logs.json").has_value());
    write_file(data / "logs.json", "[1]");
    const auto first = document_stamp(paths, "logs.json");
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->size, 3u);
    EXPECT_EQ(document_stamp(paths, "logs.json"), first);

    write_file(data / "logs.json", "[1, 2]");
    EXPECT_NE(document_stamp(paths, "logs.json"), first);

    // Same size, another modification time.
    write_file(data / "logs.json", "[9]");
    // Two quick writes may share a modification time, so it is set by hand, five seconds past the
    // first stamp. The stamp holds the time as a plain count of file clock ticks, which is turned
    // back into a time point here. Since [9] is 3 bytes like [1], only the time can tell the
    // stamps apart.
    fs::last_write_time(data / "logs.json",
                        fs::file_time_type(fs::file_time_type::duration(first->modified)) + std::chrono::seconds(5));
    const auto same_size = document_stamp(paths, "logs.json");
    ASSERT_TRUE(same_size.has_value());
    EXPECT_EQ(same_size->size, first->size);
    EXPECT_NE(same_size, first);

    fs::remove(data / "logs.json");
    fs::create_directories(data / "logs.json");
    EXPECT_FALSE(document_stamp(paths, "logs.json").has_value());  // a folder is no document
}

TEST_F(JsonDocument, MissingFileIsAnErrorWithoutFallback) {
    EXPECT_FALSE(document_exists(paths, "app_data.json"));
    EXPECT_THROW(read_json_document(paths, "app_data.json"), std::exception);
    // With a fallback given, a missing file is no error: it reads just like an unreadable one.
    EXPECT_EQ(read_json_document(paths, "app_data.json", ordered_json::array()), ordered_json::array());
}

TEST_F(JsonDocument, AReadOnlyDocumentIsNotReplaced) {
    write_json_document(paths, "users.json", ordered_json{{"a", 1}});
    // On POSIX, renaming a new file over this one would succeed whatever its own permissions, so a
    // write that replaces by rename has to check them itself.
    fs::permissions(data / "users.json", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    EXPECT_THROW(write_json_document(paths, "users.json", ordered_json{{"b", 2}}), std::exception);
    EXPECT_EQ(read_json_document(paths, "users.json"), (ordered_json{{"a", 1}}));
}

TEST_F(JsonDocument, AFileNamedDataMakesEveryReadFallBackAndEveryWriteFail) {
    // The folder cannot be made while a file holds its name. A read with a fallback takes that
    // like a missing document, a write has nowhere to go and throws, and the file in the way must
    // survive both.
    write_file(folder.path() / "data", "not a folder");
    EXPECT_EQ(read_json_document(paths, "users.json", ordered_json::array()), ordered_json::array());
    EXPECT_THROW(write_json_document(paths, "users.json", ordered_json::object()), std::exception);
    EXPECT_EQ(read_file(folder.path() / "data"), "not a folder");
}

}  // namespace
}  // namespace kitbay

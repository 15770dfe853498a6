/*
 * Holds relay_object_text, which edits an array member while it lays an object's text out again,
 * to the result of the plain route: parse the whole text, edit the value and write it with
 * document_text. The function edited_whole is that plain route, and edit_of describes the same
 * edit as an ArrayMemberEdit, so the two have to change together. The later tests cover the order
 * in which faults are reported and how the limits are counted.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "server/json/json_text.h"
#include "support/case_names.h"
#include "support/json_texts.h"

namespace kitbay {
namespace {

struct RelayoutCase : test::CaseRow {
    const char* input;
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name in its messages
// instead of the raw bytes of the struct.
void PrintTo(const RelayoutCase& c, std::ostream* os) { *os << c.name; }

const ordered_json added = {{"id", "s9"}, {"name", "微信"}, {"fileSize", 42}};

// The same edit made on the whole value, as the document used to be written.
std::string edited_whole(const std::string& text, bool append, bool change) {
    ordered_json value = parse_json_text(text);
    // A missing member is made only when there is something to append: with a change alone, {}
    // stays {}.
    if (!value.contains("software") && append) value["software"] = ordered_json::array();
    if (value.contains("software")) {
        if (change)
            for (ordered_json& element : value["software"])
                if (element.is_object()) element["fileSize"] = 7;
        // Appended after the change, so the new entry keeps its fileSize of 42 while the object
        // entries already there get 7.
        if (append) value["software"].push_back(added);
    }
    return document_text(value);
}

ArrayMemberEdit edit_of(bool append, bool change) {
    ArrayMemberEdit edit;
    edit.member = "software";
    if (change)
        edit.each = [](ordered_json& element) {
            // The check is needed because indexing a number or a string by key throws, and
            // indexing a null turns it into an object. The ElementsOfOtherKinds row has all three.
            if (element.is_object()) element["fileSize"] = 7;
        };
    if (append) edit.append.push_back(added);
    return edit;
}

class JsonRelayout : public ::testing::TestWithParam<RelayoutCase> {};

// Member by member and element by element, the text reads exactly as the
// whole value edited and laid out at once.
TEST_P(JsonRelayout, ReadsAsTheWholeValueEditedAndLaidOut) {
    const std::string text = GetParam().input;
    // With both flags off there is no edit at all, and the text must still come out in the
    // document layout.
    for (bool append : {false, true})
        for (bool change : {false, true})
            EXPECT_EQ(relay_object_text(text, edit_of(append, change)), edited_whole(text, append, change))
                << "append " << append << ", change " << change;
}

// The repeated keys and the nested software members are the rows most likely to part the two
// routes: a whole value keeps one member for a key, and only the top-level software may be edited,
// not one inside another member or an entry.
INSTANTIATE_TEST_SUITE_P(
    Cases, JsonRelayout,
    ::testing::Values(
        RelayoutCase{"EmptyObject", "{}"},
        RelayoutCase{"NoSoftware", R"({"categories": [{"id": "c1", "name": "办公"}], "x": null})"},
        RelayoutCase{"EmptySoftware", R"({"categories": [], "software": []})"},
        RelayoutCase{"SoftwareFirst", R"({"software": [{"id": "s1", "filePath": "D:\\软件\\a.exe"}], "categories": {}})"},
        RelayoutCase{"Entries",
                     R"({"categories": [{"id": "c1"}], "software": [{"id": "s1", "fileSize": 1.5e3, "tags": ["a", {"b": [[]]}]},)"
                     R"( {"id": "s2", "remark": "say \"hi\"\n\u00e9", "n": -9223372036854775808, "u": 18446744073709551615}], "v": 3.0})"},
        RelayoutCase{"ElementsOfOtherKinds", R"({"software": [1, "two", [3], null, {}]})"},
        RelayoutCase{"RepeatedKeyInAnEntry", R"({"software": [{"id": "s1", "name": "a", "id": "s2"}]})"},
        RelayoutCase{"RepeatedTopLevelKey", R"({"software": [{"id": "s1"}], "a": 1, "software": [{"id": "s2"}], "a": 2})"},
        RelayoutCase{"NestedSoftwareIsNotTheMember", R"({"other": {"software": 1}, "software": [{"software": []}]})"}),
    test::CaseName());

TEST(JsonRelayoutFaults, TextsThatAreNotAnObjectOrWhoseMemberIsNotAnArray) {
    ArrayMemberEdit edit = edit_of(true, false);
    edit.not_an_object = "not an object";
    edit.not_an_array = "not an array";
    for (const char* text : {"[]", "3", "\"x\""}) {
        // The inner catch checks the message and throws again; without that, EXPECT_THROW would
        // see no exception and fail.
        EXPECT_THROW(
            try { relay_object_text(text, edit); } catch (const std::runtime_error& e) {
                EXPECT_STREQ(e.what(), "not an object") << text;
                throw;
            },
            std::runtime_error);
    }
    for (const char* text : {R"({"software": {}})", R"({"software": 1, "a": []})", R"({"a": 1, "software": "x"})"}) {
        EXPECT_THROW(
            try { relay_object_text(text, edit); } catch (const std::runtime_error& e) {
                EXPECT_STREQ(e.what(), "not an array") << text;
                throw;
            },
            std::runtime_error)
            << text;
    }
}

TEST(JsonRelayoutFaults, InvalidTextFailsAsTheParserDoes) {
    // Invalid after a member that is not an array: the parse error, as a whole read gives first.
    for (const char* text : {R"({"software": [{"id": "s1"}], )", R"({"software": 1, "a": })", "{\"a\": \"\0\"}"})
        EXPECT_ANY_THROW(relay_object_text(text, edit_of(true, true))) << text;
    // This text has two faults: software is a number, and further on the value of a is missing.
    // The parse error must win although it comes later, so the wrong kind may be reported only
    // once the rest has been read. Any other exception leaves the test and fails it.
    try {
        relay_object_text(R"({"software": 1, "a": })", edit_of(false, false));
        FAIL();
    } catch (const nlohmann::json::parse_error&) {
    }
}

TEST(JsonRelayoutFaults, EachEntryCountsTheLimitsOnItsOwn) {
    // Entries of many members each: together past the values limit, each within it.
    std::string text = R"({"software": [)";
    const std::string entry = test::object_of_keys(max_json_object_members);
    // The division rounds down, so two more entries are sure to pass the limit. With limits of 100
    // values and 30 members, 100 / 30 gives 3, and 5 entries hold 150 members.
    const std::size_t entries = max_json_values / max_json_object_members + 2;
    for (std::size_t n = 0; n < entries; ++n) text += (n ? ", " : "") + entry;
    text += "]}";
    std::size_t seen = 0;
    ArrayMemberEdit edit;
    edit.member = "software";
    // With lay_out off, the entries are still parsed and passed to each, but no text is built,
    // hence the empty result expected below.
    edit.lay_out = false;
    edit.each = [&](ordered_json&) { ++seen; };
    EXPECT_EQ(relay_object_text(text, edit), "");
    EXPECT_EQ(seen, entries);
    // One entry past a limit is refused as the parser refuses it.
    EXPECT_THROW(relay_object_text(R"({"software": [)" + test::object_of_keys(max_json_object_members + 1) + "]}", edit),
                 JsonLimitError);
}

}  // namespace
}  // namespace kitbay

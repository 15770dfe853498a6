// An object read a member at a time: each member exactly as the whole text
// would give it, the limits counted per member, and a text cut off keeping
// the members before the cut.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "server/json/json_text.h"
#include "support/case_names.h"
#include "support/json_texts.h"

namespace kitbay::test {
namespace {

using Members = std::vector<std::pair<std::string, ordered_json>>;

// What a visit reached before it ended. Members and thrown are kept side by side because a damaged
// text can give both: some whole members and then a fault.
struct Visited {
    Members members;
    bool thrown = false;
};

// The callback stores each member as it arrives, so those handed over before a fault outlive the
// exception, which becomes a flag here. For {"a": {"x": 1}, "b": {"y": the result is the member a
// with thrown set.
Visited visit_members(const std::string& text) {
    Visited visited;
    try {
        parse_json_members(text, [&](std::string key, ordered_json value) {
            visited.members.emplace_back(std::move(key), std::move(value));
        });
    } catch (const std::exception&) {
        visited.thrown = true;
    }
    return visited;
}

struct MembersCase : CaseRow {
    std::string text;
    std::vector<std::string> keys;  // in the order visited
    bool thrown;
};

class JsonMembers : public ::testing::TestWithParam<MembersCase> {};

TEST_P(JsonMembers, VisitsEachWholeMemberInOrder) {
    const MembersCase& c = GetParam();
    const Visited visited = visit_members(c.text);
    std::vector<std::string> keys;
    for (const auto& [key, value] : visited.members) keys.push_back(key);
    EXPECT_EQ(keys, c.keys);
    EXPECT_EQ(visited.thrown, c.thrown);
}

// Where a fault lies decides what is still visited. Garbage after the closing brace is met only
// once a has been handed over, but a NUL byte in the same place refuses the text before any
// member. That row's length of 9 is the 8 bytes of {"a": 1} and the NUL, which the bare literal
// would lose.
INSTANTIATE_TEST_SUITE_P(
    Cases, JsonMembers,
    ::testing::Values(MembersCase{"empty_object", "{}", {}, false},
                      MembersCase{"scalars_and_containers", R"({"a": 1, "b": [2, {"c": 3}], "d": {}, "e": null})",
                                  {"a", "b", "d", "e"}, false},
                      MembersCase{"a_repeated_key_visited_each_time", R"({"a": 1, "a": 2})", {"a", "a"}, false},
                      MembersCase{"cut_off_inside_the_second", R"({"a": {"x": 1}, "b": {"y": )", {"a"}, true},
                      MembersCase{"garbage_after_the_object", R"({"a": 1} x)", {"a"}, true},
                      MembersCase{"an_array", "[1, 2]", {}, true},
                      MembersCase{"a_number", "3", {}, true},
                      MembersCase{"a_string", R"("a")", {}, true},
                      MembersCase{"empty_text", "", {}, true},
                      MembersCase{"a_nul_byte", std::string("{\"a\": 1}\0", 9), {}, true},
                      MembersCase{"a_member_over_the_members_limit",
                                  "{\"a\": 1, \"b\": " + object_of_keys(max_json_object_members + 1) + "}", {"a"},
                                  true}),
    CaseName());

// The values are picked to show a lossy path: 18446744073709551615 is the largest unsigned 64-bit
// number, which neither a signed integer nor a double can hold exactly, and the string mixes raw
// Chinese with escapes.
TEST(JsonMembersRead, EachValueIsWhatTheWholeTextGives) {
    const std::string text =
        R"({"p": {"size": 3, "modified": -42, "f": 1.5, "s": "安装 \u00e9\n", "list": [true, false, null, {"k": []}]},)"
        R"( "q": "x", "r": 18446744073709551615})";
    const ordered_json whole = parse_json_text(text);
    const Visited visited = visit_members(text);
    ASSERT_FALSE(visited.thrown);
    ASSERT_EQ(visited.members.size(), 3u);
    for (const auto& [key, value] : visited.members) EXPECT_TRUE(same_value(value, whole[key])) << key;
}

// The object itself may have more members than any one object of a text,
// and more values than a whole text: the limits count each member's value.
TEST(JsonMembersRead, TheObjectItselfHasNoMembersLimit) {
    const std::size_t count = max_json_object_members * 3;
    std::string text = "{";
    for (std::size_t i = 0; i < count; ++i) {
        if (i) text += ", ";
        // Ten zeros and the array around them are 11 values a member, the factor used in the check
        // below.
        text += "\"k" + std::to_string(i) + "\": " + array_of(10, "0");
    }
    text += "}";
    // Guards the premise: should the limits change so that this text no longer exceeds the values
    // limit, the test would show nothing, and it stops here instead.
    ASSERT_GT(count * 11, max_json_values);
    const Visited visited = visit_members(text);
    EXPECT_FALSE(visited.thrown);
    ASSERT_EQ(visited.members.size(), count);
    // Keys count from k0, so the last one is a step below the number of members.
    EXPECT_EQ(visited.members.back().first, "k" + std::to_string(count - 1));
    EXPECT_EQ(visited.members.back().second.size(), 10u);
}

}  // namespace
}  // namespace kitbay::test

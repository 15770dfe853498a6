#include "server/json/newest_first_array.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "server/json/json_text.h"

namespace kitbay {
namespace {

ordered_json entry(int n) {
    return {{"time", "2026-12-19 10:00:00"}, {"username", "李" + std::to_string(n)}, {"detail", std::string(n % 300, 'x')}};
}

// Adds entries newest first to both the array and a value of it, dropping the
// oldest beyond `limit`, checking after each of the first and then after
// every 37th that the texts agree.
void add_and_compare(NewestFirstArray& array, ordered_json& value, int from, int to, std::size_t limit) {
    for (int n = from; n < to; ++n) {
        array.push_front(document_element_text(entry(n)));
        value.insert(value.begin(), entry(n));
        array.keep_newest(limit);
        if (value.size() > limit) value.erase(value.begin() + static_cast<std::ptrdiff_t>(limit), value.end());
        if (n - from < 20 || n % 37 == 0 || n + 1 == to)
            ASSERT_EQ(array.pieces().joined(), document_text(value)) << "after entry " << n;
    }
}

TEST(NewestFirstArray, ReadsAsTheWholeArrayLaidOutAtOnce) {
    NewestFirstArray array;
    EXPECT_EQ(array.pieces().joined(), document_text(ordered_json::array()));
    ordered_json value = ordered_json::array();
    // Past the limit, and far enough for the room before the text to run out many times.
    add_and_compare(array, value, 0, 3000, 500);
}

TEST(NewestFirstArray, KeepsNothingAndStartsAgain) {
    NewestFirstArray array;
    ordered_json value = ordered_json::array();
    add_and_compare(array, value, 0, 3, 10);
    array.keep_newest(0);
    EXPECT_EQ(array.pieces().joined(), "[]");
    value = ordered_json::array();
    add_and_compare(array, value, 3, 6, 10);
}

TEST(NewestFirstArray, AssignedTextsReadAsTheirArray) {
    ordered_json value = ordered_json::array();
    std::vector<std::string> texts;
    for (int n = 0; n < 50; ++n) {
        value.push_back(entry(n));
        texts.push_back(document_element_text(entry(n)));
    }
    NewestFirstArray array;
    array.assign(texts);
    EXPECT_EQ(array.size(), 50u);
    EXPECT_EQ(array.pieces().joined(), document_text(value));
    add_and_compare(array, value, 50, 60, 55);
}

// A writer on another thread reads what pieces() gave while entries are
// added: those bytes must stay as they were, whatever comes after.
TEST(NewestFirstArray, PiecesHandedOutStayAsTheyWere) {
    NewestFirstArray array;
    std::vector<std::pair<DocumentPieces, std::string>> handed;
    for (int n = 0; n < 2000; ++n) {
        array.push_front(document_element_text(entry(n)));
        array.keep_newest(300);
        if (n % 97 == 0) {
            DocumentPieces pieces = array.pieces();
            std::string text = pieces.joined();
            handed.emplace_back(std::move(pieces), std::move(text));
        }
    }
    array.clear();
    for (const auto& [pieces, text] : handed) EXPECT_EQ(pieces.joined(), text);
}

}  // namespace
}  // namespace kitbay

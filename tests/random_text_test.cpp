/*
 * Tests the generators of session tokens and passwords by drawing many samples, checking the form
 * of each and looking for repeats across draws.
 */
#include "accounts/random_text.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>

namespace kitbay {
namespace {

TEST(SessionToken, IsAVersion4UuidInCanonicalForm) {
    // The fixed 4 is the UUID version; [89ab] is the variant, whose top two bits are 10.
    const std::regex uuid4("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
    for (int i = 0; i < 200; ++i) {
        std::string token = new_session_token();
        EXPECT_TRUE(std::regex_match(token, uuid4)) << token;
    }
}

TEST(SessionToken, EveryDrawDiffers) {
    // A set drops duplicates, so one repeated token would leave 999 entries.
    std::set<std::string> seen;
    for (int i = 0; i < 1000; ++i) seen.insert(new_session_token());
    EXPECT_EQ(seen.size(), 1000u);
}

TEST(RandomPassword, HasTheLengthAndOnlyUnmistakableCharacters) {
    std::set<char> used;
    for (int i = 0; i < 50; ++i) {
        std::string password = random_password(16);
        ASSERT_EQ(password.size(), 16u);
        used.insert(password.begin(), password.end());
        EXPECT_EQ(password.find_first_of("0O1lI"), std::string::npos) << password;
        // Stricter than the check above: this alphabet also leaves out the lowercase o.
        EXPECT_EQ(password.find_first_not_of("abcdefghijkmnpqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789"),
                  std::string::npos) << password;
    }
    // 800 draws from 56 characters use nearly all of them; a stuck source would not.
    EXPECT_GT(used.size(), 40u);
    EXPECT_NE(random_password(16), random_password(16));
}

}  // namespace
}  // namespace kitbay

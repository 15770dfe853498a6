/*
 * Checks the names of temporary files from both sides: new_temp_name makes them, temp_name_pid
 * reads the process id back, and has_temp_name_prefix recognises the prefix. The two readers
 * differ on purpose in strictness: the pid is given for the exact form alone, while the prefix is
 * found in any letter case and with any text after it.
 */
#include "server/text/temp_name.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "support/case_names.h"

namespace kitbay {
namespace {

// All 100 names carry the same pid, so whatever makes them differ must come from the rest of the
// name. insert().second is false as soon as one repeats.
TEST(TempName, EveryNameIsNewAndGivesItsPidBack) {
    std::set<std::string> names;
    for (int i = 0; i < 100; ++i) {
        const std::string name = new_temp_name(4242);
        EXPECT_TRUE(names.insert(name).second) << name;
        EXPECT_EQ(temp_name_pid(name), std::optional<std::uint64_t>(4242)) << name;
        EXPECT_TRUE(has_temp_name_prefix(name)) << name;
    }
}

// `pid` is empty where the name must not be read as a temporary file's.
struct PidCase : test::CaseRow {
    const char* file_name;
    std::optional<std::uint64_t> pid;
};

class TempNamePid : public ::testing::TestWithParam<PidCase> {};

TEST_P(TempNamePid, ReadsOnlyTheExactForm) {
    EXPECT_EQ(temp_name_pid(GetParam().file_name), GetParam().pid) << GetParam().file_name;
}

// The form is the lower-case prefix, digits, a hyphen and digits, with nothing after. A pid too
// large for 64 bits still matches the form and gives UINT64_MAX, not an empty result. A sign, a
// missing number or a third number breaks the form.
INSTANTIATE_TEST_SUITE_P(
    Cases, TempNamePid,
    ::testing::Values(PidCase{"exact", ".kitbay-tmp-123-7", 123},
                      PidCase{"pid_beyond_any", ".kitbay-tmp-123456789012345678901234567890-1", UINT64_MAX},
                      PidCase{"old_form_of_a_document", "users.json.tmp-123", std::nullopt},
                      PidCase{"old_form_of_an_upload", "upload-1.tmp-123", std::nullopt},
                      PidCase{"no_number", ".kitbay-tmp-123", std::nullopt},
                      PidCase{"empty_number", ".kitbay-tmp-123-", std::nullopt},
                      PidCase{"empty_pid", ".kitbay-tmp--1", std::nullopt},
                      PidCase{"signed_pid", ".kitbay-tmp-+123-1", std::nullopt},
                      PidCase{"text_after", ".kitbay-tmp-123-1.json", std::nullopt},
                      PidCase{"third_number", ".kitbay-tmp-123-1-2", std::nullopt},
                      // Never written so: a user's file in another letter case stays.
                      PidCase{"upper_case", ".KITBAY-TMP-123-1", std::nullopt},
                      PidCase{"without_the_dot", "kitbay-tmp-123-1", std::nullopt}),
    test::CaseName());

struct PrefixCase : test::CaseRow {
    const char* file_name;
    bool prefixed;
};

class TempNamePrefix : public ::testing::TestWithParam<PrefixCase> {};

TEST_P(TempNamePrefix, IsFoundInAnyLetterCase) {
    EXPECT_EQ(has_temp_name_prefix(GetParam().file_name), GetParam().prefixed) << GetParam().file_name;
}

// The final hyphen belongs to the prefix: ".Kitbay-Tmp-" has it and ".kitbay-tmp" does not. The
// prefix must also start the name, so "a.kitbay-tmp-1-1" is refused.
INSTANTIATE_TEST_SUITE_P(Cases, TempNamePrefix,
                         ::testing::Values(PrefixCase{"exact", ".kitbay-tmp-1-1", true},
                                           PrefixCase{"any_text_after", ".kitbay-tmp-notes.txt", true},
                                           PrefixCase{"upper_case", ".KITBAY-TMP-1-1", true},
                                           PrefixCase{"mixed_case", ".Kitbay-Tmp-", true},
                                           PrefixCase{"shorter", ".kitbay-tmp", false},
                                           PrefixCase{"other_hidden_file", ".hidden", false},
                                           PrefixCase{"old_form", "x.tmp-123", false},
                                           PrefixCase{"prefix_inside", "a.kitbay-tmp-1-1", false}),
                         test::CaseName());

}  // namespace
}  // namespace kitbay

/*
 * Checks the helper that names the rows of the parameterised tests: which names it accepts, and
 * that the generator hands back a row's own name. GoogleTest takes only ASCII letters, digits and
 * underscores in such names.
 */
#include "support/case_names.h"

#include <gtest/gtest.h>

namespace kitbay::test {
namespace {

// candidate is the text under test; the row's own name, given first, must itself be valid.
struct NameCase : CaseRow {
    const char* candidate;
    bool valid;
};

class CaseNameRule : public ::testing::TestWithParam<NameCase> {};

TEST_P(CaseNameRule, AcceptsOnlyLettersDigitsAndUnderscores) {
    EXPECT_EQ(is_valid_case_name(GetParam().candidate), GetParam().valid) << '"' << GetParam().candidate << '"';
}

INSTANTIATE_TEST_SUITE_P(Cases, CaseNameRule,
                         ::testing::Values(NameCase{"snake_case", "viewer_remote", true},
                                           NameCase{"mixed_case_and_digits", "Rfc1321_x55", true},
                                           NameCase{"empty", "", false},
                                           NameCase{"space", "viewer remote", false},
                                           NameCase{"hyphen", "viewer-remote", false},
                                           NameCase{"slash", "a/b", false},
                                           NameCase{"chinese", "密码", false}),
                         CaseName());

TEST(CaseNameGenerator, ReturnsTheRowsName) {
    const NameCase row{"missing_password", "", false};
    // The index 3 must leave no trace in the result: the name comes from the row alone, not from
    // its position.
    EXPECT_EQ(CaseName()(::testing::TestParamInfo<NameCase>(row, 3)), "missing_password");
}

}  // namespace
}  // namespace kitbay::test

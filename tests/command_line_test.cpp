// Arguments quoted so that the Microsoft C runtime reads each back exactly.
#include "desktop/command_line.h"

#include <gtest/gtest.h>

#include "support/case_names.h"

namespace kitbay::test {
namespace {

// With always set, the argument is quoted even when nothing in it calls for quotes, as with the
// comma in C:\a,b.txt.
struct QuoteCase : CaseRow {
    const char* argument;
    bool always;
    const char* quoted;
};

class QuoteArgument : public ::testing::TestWithParam<QuoteCase> {};

TEST_P(QuoteArgument, RuntimeReadsItBack) {
    EXPECT_EQ(quote_argument(GetParam().argument, GetParam().always), GetParam().quoted);
}

// Backslashes are literal to the runtime unless a quote follows. One before an inner quote is
// doubled and the quote gets its own, so a\"b has three. A trailing one is doubled, or it would
// escape the closing quote. An empty argument needs a pair of quotes, or it would vanish from the
// command line.
INSTANTIATE_TEST_SUITE_P(
    Cases, QuoteArgument,
    ::testing::Values(QuoteCase{{"plain"}, "/select,", false, "/select,"},
                      QuoteCase{{"empty"}, "", false, R"("")"},
                      QuoteCase{{"space"}, R"(C:\My Files\a.txt)", false, R"("C:\My Files\a.txt")"},
                      QuoteCase{{"tab"}, "a\tb", false, "\"a\tb\""},
                      QuoteCase{{"inner_backslashes_literal"}, R"(C:\a b\c)", false, R"("C:\a b\c")"},
                      QuoteCase{{"trailing_backslash_doubled"}, R"(C:\a b\)", false, R"("C:\a b\\")"},
                      QuoteCase{{"embedded_quote"}, R"(say "hi")", false, R"("say \"hi\"")"},
                      QuoteCase{{"backslashes_before_quote"}, R"(a\"b)", false, R"("a\\\"b")"},
                      QuoteCase{{"always_quoted"}, R"(C:\a,b.txt)", true, R"("C:\a,b.txt")"},
                      QuoteCase{{"chinese_unchanged"}, "文件", false, "文件"}),
    CaseName());

}  // namespace
}  // namespace kitbay::test

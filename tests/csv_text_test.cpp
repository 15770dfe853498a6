// CSV fields as spreadsheets read them: quoting, and text that must not turn
// into a formula when the file is opened.
#include "server/text/csv_text.h"

#include <gtest/gtest.h>

#include "support/case_names.h"

namespace kitbay::test {
namespace {

// The inner braces in each row fill the CaseRow base; the text and the finished field follow.
struct FieldCase : CaseRow {
    const char* text;
    // The complete field with its outer quotes, not just the escaped content.
    const char* field;
};

class CsvField : public ::testing::TestWithParam<FieldCase> {};

// Both sides are compared exactly, so a missing apostrophe and a doubled one fail alike.
TEST_P(CsvField, IsQuotedAndNeverAFormula) { EXPECT_EQ(csv_field(GetParam().text), GetParam().field); }

// Quotes surround every field, even an empty one. A leading =, +, -, @, tab or carriage return
// also gets an apostrophe inside them: +1 becomes "'+1". Only the first character counts, so a=b
// stays as it is.
INSTANTIATE_TEST_SUITE_P(Cases, CsvField,
                         ::testing::Values(FieldCase{{"plain"}, "admin", "\"admin\""},
                                           FieldCase{{"empty"}, "", "\"\""},
                                           FieldCase{{"chinese"}, "管理员", "\"管理员\""},
                                           FieldCase{{"quotes_doubled"}, "say \"hi\"", "\"say \"\"hi\"\"\""},
                                           FieldCase{{"comma"}, "a,b", "\"a,b\""},
                                           FieldCase{{"line_breaks"}, "a\r\nb\nc", "\"a\r\nb\nc\""},
                                           FieldCase{{"equals"}, "=HYPERLINK(\"x\")", "\"'=HYPERLINK(\"\"x\"\")\""},
                                           FieldCase{{"plus"}, "+1", "\"'+1\""},
                                           FieldCase{{"minus"}, "-2+3", "\"'-2+3\""},
                                           FieldCase{{"at"}, "@SUM(A1)", "\"'@SUM(A1)\""},
                                           FieldCase{{"tab"}, "\t=1", "\"'\t=1\""},
                                           FieldCase{{"carriage_return"}, "\r=1", "\"'\r=1\""},
                                           FieldCase{{"equals_inside_is_text"}, "a=b", "\"a=b\""}),
                         CaseName());

TEST(CsvRow, FieldsJoinedByCommasAndEndedByCrLf) {
    // The row is appended to text that already holds csv_start, so the comparison covers the
    // byte-order mark EF BB BF, the separator and the CR LF together.
    std::string out(csv_start);
    append_csv_row(out, {"时间", "a,b"});
    EXPECT_EQ(out, "\xEF\xBB\xBF\"时间\",\"a,b\"\r\n");
}

}  // namespace
}  // namespace kitbay::test

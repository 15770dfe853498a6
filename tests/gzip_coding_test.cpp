/*
 * Checks both halves of gzip answers: whether a request's Accept-Encoding fields allow gzip, and
 * whether the compressed bytes unpack to the same text.
 */
#include "server/http/gzip_coding.h"

#include <gtest/gtest.h>

#include "support/case_names.h"
#include "support/gunzip.h"

namespace kitbay {
namespace {

struct AcceptCase : test::CaseRow {
    std::vector<std::string> fields;  // one Accept-Encoding field each
    bool gzip;
};

class AcceptsGzip : public ::testing::TestWithParam<AcceptCase> {};

TEST_P(AcceptsGzip, ReadsTheAcceptEncodingList) {
    StringRequest request{http::verb::get, "/", 11};
    // insert adds a further field where set would replace the earlier one, so "second_field"
    // really sends two.
    for (const std::string& field : GetParam().fields) request.insert(http::field::accept_encoding, field);
    EXPECT_EQ(accepts_gzip(request), GetParam().gzip);
}

// A q of zero refuses in any spelling, "0" or "0.000", while 0.001 still accepts. An entry that
// names gzip outweighs "*", and a request without the field gets no gzip.
INSTANTIATE_TEST_SUITE_P(
    Cases, AcceptsGzip,
    ::testing::Values(AcceptCase{{"none_listed"}, {}, false},
                      AcceptCase{{"browser_list"}, {"gzip, deflate, br"}, true},
                      AcceptCase{{"other_codings_only"}, {"deflate, br"}, false},
                      AcceptCase{{"upper_case"}, {"GZIP"}, true},
                      AcceptCase{{"old_name"}, {"x-gzip"}, true},
                      AcceptCase{{"refused_by_zero_q"}, {"gzip;q=0, identity"}, false},
                      AcceptCase{{"refused_by_zero_q_spaced"}, {"br, gzip ; q=0.000"}, false},
                      AcceptCase{{"small_q_still_accepts"}, {"gzip;q=0.001"}, true},
                      AcceptCase{{"any_coding"}, {"*"}, true},
                      AcceptCase{{"any_coding_refused"}, {"*;q=0"}, false},
                      AcceptCase{{"named_refusal_beats_any"}, {"gzip;q=0, *"}, false},
                      AcceptCase{{"second_field"}, {"br", "gzip"}, true}),
    test::CaseName());

TEST(GzipCompress, GivesOneMemberOfTheSameBytes) {
    std::string text;
    // The number makes each entry differ, yet the rest repeats enough to shrink below a quarter.
    for (int i = 0; i < 5000; ++i) text += "{\"name\": \"软件 " + std::to_string(i) + "\"}, ";
    const std::string member = gzip_compress(text);
    EXPECT_LT(member.size(), text.size() / 4);
    EXPECT_EQ(test::gunzip(member), text);
    // Empty input must still give a member that can be unpacked.
    EXPECT_EQ(test::gunzip(gzip_compress("")), "");
}

}  // namespace
}  // namespace kitbay

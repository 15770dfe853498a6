/*
 * Checks which Transfer-Encoding headers are refused and with what status. transfer_coding_refusal
 * judges a complete header and gives nothing when the request may be served.
 * conflicting_transfer_coding_refusal judges a header whose parsing stopped at a conflicting line,
 * from the fields parsed so far and the raw rest, and gives a status in each case. In both, a
 * coding other than plain chunked yields 501, ahead of the 400 for a malformed combination.
 */
#include "server/http/transfer_coding.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/case_names.h"

namespace kitbay {
namespace {

// Stands for an empty refusal, so that the tables can hold one int column; no HTTP status is 0.
constexpr int served = 0;

int status_of(std::optional<http::status> refusal) { return refusal ? static_cast<int>(*refusal) : served; }

struct CodingCase : test::CaseRow {
    std::vector<const char*> lines;  // the Transfer-Encoding lines, in order
    int status;
};

class TransferCodingLines : public ::testing::TestWithParam<CodingCase> {};

TEST_P(TransferCodingLines, ServeChunkedAloneAndRefuseTheRest) {
    http::fields header;
    header.set(http::field::content_type, "application/json");
    // insert adds a further line of the same name, where set would replace the earlier one and the
    // cases with two lines would test nothing.
    for (const char* line : GetParam().lines) header.insert(http::field::transfer_encoding, line);
    EXPECT_EQ(status_of(transfer_coding_refusal(header)), GetParam().status);
}

// Elements are gathered over all the lines, and empty ones are ignored. "chunked, br, chunked" is
// both repeated and unknown, and the unknown coding decides: 501. With chunked alone repeated, or
// no coding named at all, the answer is 400. A parameter makes "chunked;q=1" a different coding.
INSTANTIATE_TEST_SUITE_P(
    Cases, TransferCodingLines,
    ::testing::Values(CodingCase{"no_header", {}, served},
                      CodingCase{"chunked", {"chunked"}, served},
                      CodingCase{"chunked_in_any_case", {"cHuNkEd"}, served},
                      CodingCase{"chunked_among_empty_elements", {" ,\tchunked , "}, served},
                      CodingCase{"chunked_after_an_empty_line", {"", "chunked"}, served},
                      CodingCase{"identity", {"identity"}, 501},
                      CodingCase{"chunked_with_a_parameter", {"chunked;q=1"}, 501},
                      CodingCase{"gzip_then_chunked", {"gzip, chunked"}, 501},
                      CodingCase{"unknown_on_another_line", {"chunked", "x-custom"}, 501},
                      CodingCase{"unknown_before_chunked_twice", {"chunked, br, chunked"}, 501},
                      CodingCase{"chunked_twice", {"chunked, CHUNKED"}, 400},
                      CodingCase{"chunked_on_two_lines", {"chunked", "chunked"}, 400},
                      CodingCase{"no_coding", {" , "}, 400}),
    test::CaseName());

struct ConflictCase : test::CaseRow {
    const char* before;  // the line already parsed
    const char* rest;    // the header from the conflicting line on
    int status;
};

class ConflictingTransferCoding : public ::testing::TestWithParam<ConflictCase> {};

// The result is a status rather than an optional, so serving such a request is not among the
// possible answers.
TEST_P(ConflictingTransferCoding, IsNeverServed) {
    const ConflictCase& c = GetParam();
    http::fields parsed;
    const std::string_view before = c.before;
    const std::size_t colon = before.find(':');
    // Skips the colon and the one space after it, so `before` must be written "Name: value". In
    // "Content-Length: 10" the colon is at 14 and the value starts at 16.
    parsed.insert(before.substr(0, colon), before.substr(colon + 2));
    EXPECT_EQ(static_cast<int>(conflicting_transfer_coding_refusal(parsed, c.rest)), c.status);
}

// The codings already parsed count as well as those in the rest: "gzip, chunked" followed by
// chunked gives 501. A line starting with a space continues the one before, so the folded gzip is
// found too. Where the rest does not begin with a coding line, the answer is 400.
INSTANTIATE_TEST_SUITE_P(
    Cases, ConflictingTransferCoding,
    ::testing::Values(
        ConflictCase{"chunked_again", "Transfer-Encoding: chunked", "Transfer-Encoding: chunked\r\n\r\n", 400},
        ConflictCase{"unknown_after_chunked", "Transfer-Encoding: chunked", "Transfer-Encoding: gzip\r\nHost: x\r\n\r\n", 501},
        ConflictCase{"unknown_before_chunked", "Transfer-Encoding: gzip, chunked", "transfer-encoding: chunked\r\n\r\n", 501},
        ConflictCase{"unknown_on_a_folded_line", "Transfer-Encoding: chunked", "Transfer-Encoding: chunked,\r\n gzip\r\n\r\n", 501},
        ConflictCase{"chunked_beside_a_length", "Content-Length: 10", "Transfer-Encoding: chunked\r\n\r\n", 400},
        ConflictCase{"unknown_beside_a_length", "Content-Length: 10", "Transfer-Encoding: identity\r\n\r\n", 501},
        ConflictCase{"rest_not_a_coding_line", "Content-Length: 10", "Host: x\r\n\r\n", 400}),
    test::CaseName());

}  // namespace
}  // namespace kitbay

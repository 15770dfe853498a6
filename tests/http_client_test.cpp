/*
 * Checks holds_complete_response, which decides from the bytes received so far whether an HTTP
 * answer has arrived in full. Each row pairs a piece of an answer, or a whole one, with the
 * expected verdict, and one parameterised test compares the two.
 */
#include "support/http_client.h"

#include <gtest/gtest.h>

#include "support/case_names.h"

namespace kitbay::test {
namespace {

struct AnswerCase : CaseRow {
    // A C string, so a row's bytes end at the first NUL and binary bodies cannot be tried this
    // way.
    const char* bytes;
    bool complete;
};

class CompleteResponse : public ::testing::TestWithParam<AnswerCase> {};

// raw_exchange_until stops reading here: too early cuts answers short, too late waits for nothing.
TEST_P(CompleteResponse, IsSeenOnlyOnceTheWholeAnswerArrived) {
    EXPECT_EQ(holds_complete_response(GetParam().bytes), GetParam().complete) << GetParam().bytes;
}

// One byte separates two of the rows: under Content-Length: 2 the body "{" is still incomplete and
// "{}" is complete. Bytes after a complete answer do not undo the verdict.
INSTANTIATE_TEST_SUITE_P(
    Cases, CompleteResponse,
    ::testing::Values(
        AnswerCase{"empty", "", false}, AnswerCase{"half_a_status_line", "HTTP/1.1 20", false},
        AnswerCase{"header_without_its_end", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n", false},
        AnswerCase{"body_still_coming", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n{", false},
        AnswerCase{"whole_body", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n{}", true},
        AnswerCase{"empty_body", "HTTP/1.1 413 Payload Too Large\r\nContent-Length: 0\r\n\r\n", true},
        AnswerCase{"interim_continue", "HTTP/1.1 100 Continue\r\n\r\n", true},
        // Without a length the body ends when the connection does.
        AnswerCase{"body_until_close", "HTTP/1.1 200 OK\r\n\r\nabc", false},
        AnswerCase{"chunks_still_coming", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n", false},
        AnswerCase{"last_chunk", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n", true},
        AnswerCase{"a_second_answer_following", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\nHTTP/1.1 200 OK\r\n",
                   true},
        AnswerCase{"not_http", "GARBAGE\r\n\r\n", false}),
    CaseName());

}  // namespace
}  // namespace kitbay::test

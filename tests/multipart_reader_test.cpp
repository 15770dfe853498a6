/*
 * Feeds multipart bodies to MultipartReader, whole and cut up, and compares what its events tell
 * with what each row expects. Both sides become one text: describe_expected() writes it from the
 * row and read_in_pieces() from the events, through the same describe_part(), so a single string
 * comparison covers the parts, their order and the ending. Separate tests cover the bytes held
 * back, a reader that has failed, refused boundaries, and multipart_boundary(), which takes the
 * boundary from a Content-Type.
 */
#include "server/http/multipart_reader.h"

#include <gtest/gtest.h>

#include "support/case_names.h"

#include <cstdio>
#include <ostream>
#include <vector>

namespace kitbay {
namespace {

using namespace std::string_literals;

// No filename and an empty one are different results: a text field has none, while a file input
// sent with filename="" has an empty one.
struct ExpectedPart {
    std::string name;
    std::optional<std::string> filename;
    std::string content_type;
    std::string data;
    bool ended = true;  // its closing delimiter line was seen whole
};

// The limits stand last so that most rows can leave them out and run with the reader's defaults.
// In a row they are written as the header size first, then the number of parts: {64, 64} or {16 *
// 1024, 2}.
struct MultipartCase : test::CaseRow {
    std::string boundary;
    std::string body;
    std::vector<ExpectedPart> parts;  // for a failing body: the parts begun before the failure
    std::string error;                // the MultipartError text; "" when the body is valid
    MultipartLimits limits = {};
};

// gtest finds this by the type of its argument and prints the row's name instead of the bytes of
// the struct.
void PrintTo(const MultipartCase& c, std::ostream* out) { *out << c.name; }

// Control bytes escaped, so that a difference in CR, LF or NUL shows.
std::string visible(std::string_view bytes) {
    std::string out;
    for (char c : bytes) {
        // The cast matters where char is signed: bytes from 0x80 up would be negative there, count
        // as below 0x20 and be escaped, making Chinese names unreadable. The backslash is escaped
        // too, so that a literal "\x0D" in the data cannot pass for a real CR.
        if (static_cast<unsigned char>(c) < 0x20 || c == '\\') {
            // Four characters and the closing NUL are needed, as in "\x0D".
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", static_cast<unsigned char>(c));
            out += escaped;
        } else {
            out += c;
        }
    }
    return out;
}

// One line per part, used for both the expected and the actual text, so a change of format cannot
// make them differ. A missing filename reads "none" and an empty one "[]".
std::string describe_part(const std::string& name, const std::optional<std::string>& filename,
                          const std::string& content_type, const std::string& data, bool ended) {
    return "part name=[" + visible(name) + "] filename=" + (filename ? "[" + visible(*filename) + "]" : "none") +
           " type=[" + visible(content_type) + "] data=[" + visible(data) + "]" + (ended ? " ended" : " open") + "\n";
}

std::string describe_expected(const MultipartCase& c) {
    std::string out;
    for (const auto& p : c.parts) out += describe_part(p.name, p.filename, p.content_type, p.data, p.ended);
    // Ends in "done" or the error, the same two endings read_in_pieces() writes, so a body that
    // fails where it should pass, or with another message, shows as a difference.
    return out + (c.error.empty() ? "done" : "error: " + c.error);
}

// Feeds the pieces, then finishes, and tells what the events said: the parts
// with their whole data, then "done" or the error. Events out of order and
// buffering beyond the bound show up as faults in the text.
std::string read_in_pieces(const MultipartCase& c, const std::vector<std::string_view>& pieces) {
    std::string out;
    std::string faults;
    // Whether a part has begun and not yet ended; the three handlers check their order against it,
    // and the catch below uses it to find a part cut off by the error.
    bool open = false;
    PartInfo info;
    std::string data;
    MultipartReader::Events events;
    events.part_begin = [&](const PartInfo& begun) {
        if (open) faults += "fault: begin inside a part\n";
        open = true;
        // Copied, because the part is described only at its end or at the failure, after this call
        // has returned.
        info = begun;
        data.clear();
    };
    events.part_data = [&](std::string_view piece) {
        if (!open) faults += "fault: data outside a part\n";
        // Empty pieces are fed on purpose by the tests, and none of them may come out as an empty
        // data event.
        if (piece.empty()) faults += "fault: empty data\n";
        // Joined, since the cuts decide how many events the data arrives in; only the whole is
        // compared.
        data += piece;
    };
    events.part_end = [&] {
        if (!open) faults += "fault: end outside a part\n";
        out += describe_part(info.name, info.filename, info.content_type, data, true);
        open = false;
    };
    // The most the reader may hold after a feed: CR LF, two dashes and the boundary, a header
    // block at its limit, and two bytes more. For the boundary "B" and a limit of 64 that is 1 + 4
    // + 64 + 2 = 71.
    const std::size_t bound = c.boundary.size() + 4 + c.limits.max_part_header + 2;
    try {
        MultipartReader reader(c.boundary, events, c.limits);
        for (std::string_view piece : pieces) {
            reader.feed(piece);
            // The bound does not grow with the piece, so even a body fed whole must be used up to
            // within it by the time feed() returns.
            if (reader.buffered_bytes() > bound)
                faults += "fault: " + std::to_string(reader.buffered_bytes()) + " bytes buffered\n";
        }
        reader.finish();
        // A finish() that does not throw has to leave the reader done.
        out += reader.done() ? "done" : "fault: finished but not done";
    } catch (const MultipartError& error) {
        // The data given out before the failure is kept and marked open. A part refused for its
        // own header never began, so it adds nothing here and its row lists no such part.
        if (open) out += describe_part(info.name, info.filename, info.content_type, data, false);
        out += "error: "s + error.what();
    }
    // The faults come first and have no counterpart in the expected text, so any fault fails the
    // comparison.
    return faults + out;
}

class MultipartBody : public ::testing::TestWithParam<MultipartCase> {};

// The whole body is checked against the row, and each cut against that result. A mistake in a row
// therefore shows once as "fed whole", while a fault in how the reader carries state over a cut
// names the byte.
TEST_P(MultipartBody, GivesTheSameEventsHoweverTheBodyIsCut) {
    const MultipartCase& c = GetParam();
    const std::string_view body = c.body;
    const std::string whole = read_in_pieces(c, {body});
    EXPECT_EQ(whole, describe_expected(c)) << "fed whole";

    // Runs up to and including the size, so the first and last cuts feed one empty piece and one
    // whole body. ASSERT stops at the first bad cut instead of reporting hundreds.
    for (std::size_t at = 0; at <= body.size(); ++at)
        ASSERT_EQ(read_in_pieces(c, {body.substr(0, at), body.substr(at)}), whole) << "cut at byte " << at;

    // Before each byte goes an empty piece, which must change nothing. For an empty body the list
    // stays empty and finish() is called without any feed.
    std::vector<std::string_view> bytes;
    for (std::size_t at = 0; at < body.size(); ++at) {
        bytes.push_back(body.substr(at, 0));
        bytes.push_back(body.substr(at, 1));
    }
    EXPECT_EQ(read_in_pieces(c, bytes), whole) << "fed one byte at a time";
}

const std::string disposition = "Content-Disposition: form-data; name=";

// A delimiter line, a header block of exactly `size` bytes (its empty line
// included) naming the part `f`, and data "x".
std::string part_with_header_of_size(std::size_t size) {
    // The part without padding. Its first 5 bytes are the delimiter line "--B" with CR LF, which
    // does not count as header; the other 53 do. A size of 64 thus gets 11 bytes of padding, and a
    // size below 53 would wrap around.
    const std::string fixed = "--B\r\n" + disposition + "\"f\"\r\nX-Pad: \r\n\r\n";
    return "--B\r\n" + disposition + "\"f\"\r\nX-Pad: " + std::string(size - (fixed.size() - 5), 'p') +
           "\r\n\r\nx\r\n";
}

// Data that looks like a delimiter in every way but one.
const std::string look_alikes =
    "MZ\0\x01\r\n--\r\n-kb-7Q --kb-7Q--\r\n--kb-7\r\n\r\n--kb\r--kb-7Q\n--kb-7Q\r\n-\r\n--Kb-7Q\r"s;

// The valid bodies come first, then the failing ones. A body that ends in "abc" and CR LF expects
// just "abc": the line end might belong to a delimiter, so it is held back and not given out when
// the body breaks off. A plain filename keeps its "%22", while an extended one is decoded. In
// quotes a backslash escapes only a quote or another backslash, so "C:\kits\x.exe" stays whole. A
// header block of 64 bytes passes a limit of 64 and one of 65 fails.
INSTANTIATE_TEST_SUITE_P(
    Cases, MultipartBody,
    ::testing::Values(
        MultipartCase{"OneTextField", "kb-7Q",
                      "--kb-7Q\r\n" + disposition + "\"title\"\r\n\r\nSetup tools\r\n--kb-7Q--\r\n",
                      {{"title", std::nullopt, "", "Setup tools"}}, ""},
        MultipartCase{"BinaryFileWithDelimiterLookAlikes", "kb-7Q",
                      "--kb-7Q\r\n" + disposition +
                          "\"file\"; filename=\"setup.exe\"\r\nContent-Type: application/octet-stream\r\n\r\n" +
                          look_alikes + "\r\n--kb-7Q--",
                      {{"file", "setup.exe"s, "application/octet-stream", look_alikes}}, ""},
        MultipartCase{"SeveralParts", "----WebKitFormBoundary7MA4YWxkTrZu0gW",
                      "------WebKitFormBoundary7MA4YWxkTrZu0gW\r\n" + disposition +
                          "\"title\"\r\n\r\nOffice\r\n"
                          "------WebKitFormBoundary7MA4YWxkTrZu0gW\r\n" +
                          disposition +
                          "\"file\"; filename=\"a.msi\"\r\nContent-Type: application/x-msi\r\n\r\n\xD0\xCF\x11\xE0\r\n"
                          "------WebKitFormBoundary7MA4YWxkTrZu0gW\r\n" +
                          disposition +
                          "\"notes\"\r\n\r\nline one\r\nline two\r\n"
                          "------WebKitFormBoundary7MA4YWxkTrZu0gW--\r\n",
                      {{"title", std::nullopt, "", "Office"},
                       {"file", "a.msi"s, "application/x-msi", "\xD0\xCF\x11\xE0"},
                       {"notes", std::nullopt, "", "line one\r\nline two"}},
                      ""},
        MultipartCase{"EmptyParts", "B",
                      "--B\r\n" + disposition +
                          "\"file\"; filename=\"\"\r\nContent-Type: application/octet-stream\r\n\r\n\r\n--B\r\n" +
                          disposition + "\"notes\"\r\n\r\n\r\n--B--",
                      {{"file", ""s, "application/octet-stream", ""}, {"notes", std::nullopt, "", ""}}, ""},
        MultipartCase{"ExtendedFileNameWins", "B",
                      "--B\r\n" + disposition +
                          "\"file\"; filename*=UTF-8''%E5%AE%89%e8%a3%85%20v2.exe; filename=\"fallback.exe\"\r\n"
                          "\r\nx\r\n--B--",
                      {{"file", "安装 v2.exe"s, "", "x"}}, ""},
        MultipartCase{"Latin1ExtendedFileName", "B",
                      "--B\r\n" + disposition + "\"file\"; filename=\"f.exe\"; filename*=iso-8859-1'de'gr%FC%DFe.exe\r\n"
                                                "\r\nx\r\n--B--",
                      {{"file", "grüße.exe"s, "", "x"}}, ""},
        MultipartCase{"MalformedExtendedFileNameFallsBack", "B",
                      "--B\r\n" + disposition + "\"file\"; filename*=UTF-8''bad%G1.exe; filename=\"ok.exe\"\r\n"
                                                "\r\nx\r\n--B--",
                      {{"file", "ok.exe"s, "", "x"}}, ""},
        MultipartCase{"ChineseFileNameAsRawUtf8", "B",
                      "--B\r\n" + disposition + "\"file\"; filename=\"安装程序 %22beta%22.exe\"\r\n\r\nx\r\n--B--",
                      {{"file", "安装程序 %22beta%22.exe"s, "", "x"}}, ""},
        MultipartCase{"QuotedStringEscapes", "B",
                      "--B\r\n" + disposition + "\"say \\\"hi\\\"\"; filename=\"C:\\\\kits\\\\x;y.msi\"\r\n\r\nx\r\n--B--",
                      {{"say \"hi\"", "C:\\kits\\x;y.msi"s, "", "x"}}, ""},
        MultipartCase{"RawWindowsPathKeepsItsBackslashes", "B",
                      "--B\r\n" + disposition + "\"file\"; filename=\"C:\\kits\\x.exe\"\r\n\r\nx\r\n--B--",
                      {{"file", "C:\\kits\\x.exe"s, "", "x"}}, ""},
        MultipartCase{"HeaderNamesWithoutCaseAndFoldedLines", "B",
                      "--B\r\ncontent-DISPOSITION: Form-Data;\r\n\tNAME=field\r\nCONTENT-TYPE: text/plain; "
                      "charset=utf-8\r\n\r\nx\r\n--B--",
                      {{"field", std::nullopt, "text/plain; charset=utf-8", "x"}}, ""},
        MultipartCase{"PreambleAndEpilogue", "B",
                      "This is the preamble. --B\r\n-B\r\n--B\r\n" + disposition +
                          "\"a\"\r\n\r\nx\r\n--B--\r\nThe epilogue: --B\r\nnot a part\r\n--B--",
                      {{"a", std::nullopt, "", "x"}}, ""},
        MultipartCase{"PaddingAfterDelimiters", "B",
                      "--B \t \r\n" + disposition + "\"a\"\r\n\r\nx\r\n--B\t\r\n" + disposition +
                          "\"b\"\r\n\r\ny\r\n--B--",
                      {{"a", std::nullopt, "", "x"}, {"b", std::nullopt, "", "y"}}, ""},
        MultipartCase{"TinyBoundary", "a",
                      "--a\r\n" + disposition + "\"a\"\r\n\r\naa--a\r\n-a\r\n--b\r\n\r\r\n--a--",
                      {{"a", std::nullopt, "", "aa--a\r\n-a\r\n--b\r\n\r"}}, ""},
        MultipartCase{"NoPartsAtAll", "B", "--B--\r\n", {}, ""},
        MultipartCase{"HeaderAtTheLimit", "B", part_with_header_of_size(64) + "--B--",
                      {{"f", std::nullopt, "", "x"}}, "", {64, 64}},

        MultipartCase{"MissingCloseDelimiter", "B", "--B\r\n" + disposition + "\"a\"\r\n\r\nabc\r\n",
                      {{"a", std::nullopt, "", "abc", false}},
                      "the body ends before the closing multipart delimiter"},
        MultipartCase{"EndsInsideTheCloseDelimiter", "B", "--B\r\n" + disposition + "\"a\"\r\n\r\nabc\r\n--B-",
                      {{"a", std::nullopt, "", "abc", false}},
                      "the body ends before the closing multipart delimiter"},
        MultipartCase{"EndsInsideAHeader", "B", "--B\r\n" + disposition + "\"a\"\r\n", {},
                      "the body ends before the closing multipart delimiter"},
        MultipartCase{"GarbageWithoutDelimiter", "B", "name=value&other=1", {},
                      "the body does not start with a multipart delimiter"},
        MultipartCase{"EmptyBody", "B", "", {}, "the body does not start with a multipart delimiter"},
        MultipartCase{"PreambleOverTheLimit", "B",
                      std::string(80, '.') + "\r\n--B\r\n" + disposition + "\"a\"\r\n\r\nx\r\n--B--",
                      {}, "the body does not start with a multipart delimiter", {64, 64}},
        MultipartCase{"HeaderOverTheLimit", "B", part_with_header_of_size(64) + part_with_header_of_size(65),
                      {{"f", std::nullopt, "", "x"}}, "a part header is over 64 bytes", {64, 64}},
        MultipartCase{"EndlessHeaderOverTheLimit", "B", "--B\r\n" + std::string(300, 'h'), {},
                      "a part header is over 64 bytes", {64, 64}},
        MultipartCase{"TooManyParts", "B",
                      "--B\r\n" + disposition + "\"a\"\r\n\r\nx\r\n--B\r\n" + disposition + "\"b\"\r\n\r\ny\r\n--B\r\n" +
                          disposition + "\"c\"\r\n\r\nz\r\n--B--",
                      {{"a", std::nullopt, "", "x"}, {"b", std::nullopt, "", "y"}}, "more than 2 parts",
                      {16 * 1024, 2}},
        MultipartCase{"MalformedDelimiterLine", "B", "--B\r\n" + disposition + "\"a\"\r\n\r\nx\r\n--Bx\r\n",
                      {{"a", std::nullopt, "", "x", false}}, "malformed multipart delimiter line"},
        MultipartCase{"DelimiterLineWithoutLineFeed", "B", "--B\r\r\n" + disposition + "\"a\"\r\n\r\nx\r\n--B--",
                      {}, "malformed multipart delimiter line"},
        MultipartCase{"PartWithoutHeaders", "B", "--B\r\n\r\nx\r\n--B--", {}, "part without Content-Disposition"},
        MultipartCase{"PartWithoutContentDisposition", "B", "--B\r\nContent-Type: text/plain\r\n\r\nx\r\n--B--", {},
                      "part without Content-Disposition"},
        MultipartCase{"NotFormData", "B", "--B\r\nContent-Disposition: attachment; name=\"a\"\r\n\r\nx\r\n--B--", {},
                      "part is not form-data"},
        MultipartCase{"PartWithoutName", "B", "--B\r\nContent-Disposition: form-data; filename=\"a.exe\"\r\n\r\nx\r\n--B--",
                      {}, "part without a name"},
        MultipartCase{"PartWithAnEmptyName", "B", "--B\r\n" + disposition + "\"\"\r\n\r\nx\r\n--B--", {},
                      "part without a name"},
        MultipartCase{"HeaderLineWithoutColon", "B", "--B\r\n" + disposition + "\"a\"\r\nnonsense\r\n\r\nx\r\n--B--",
                      {}, "malformed part header line"},
        MultipartCase{"UnterminatedQuote", "B", "--B\r\n" + disposition + "\"a; filename=x\r\n\r\nx\r\n--B--", {},
                      "malformed Content-Disposition"}),
    test::CaseName());

// No part_begin or part_end is set here, so the reader must cope with handlers left empty.
TEST(MultipartReader, ReportsDataAsItArrivesAndHoldsBackOnlyADelimiterPrefix) {
    const std::string head = "--B\r\n" + disposition + "\"file\"; filename=\"big.bin\"\r\n\r\n";
    // 65533 bytes of data and 3 of a possible delimiter, 65536 in all.
    const std::string chunk = std::string(64 * 1024 - 3, 'd') + "\r\n-";  // each ends like a delimiter's start
    std::size_t received = 0;
    MultipartReader::Events events;
    events.part_data = [&](std::string_view data) { received += data.size(); };
    MultipartReader reader("B", events);
    reader.feed(head);
    // Sixteen rounds make exactly 1 MiB. The 3 bytes held back from one chunk turn out to be data
    // when the next begins with "d", and are given out then: after two chunks 131072 bytes are fed
    // and 131069 received.
    for (std::size_t fed = chunk.size(); fed <= 1024 * 1024; fed += chunk.size()) {
        reader.feed(chunk);
        ASSERT_EQ(received, fed - 3) << "after " << fed << " bytes of data";
        // Exactly the CR, LF and dash are held, however much has gone through.
        ASSERT_EQ(reader.buffered_bytes(), 3u);
    }
}

// The first feed fails when the empty line closes a header block without Content-Disposition. From
// then on feed() and finish() both throw, so a caller that misses the first error cannot take the
// body for complete.
TEST(MultipartReader, AFailedReaderKeepsFailing) {
    MultipartReader reader("B", {});
    EXPECT_THROW(reader.feed("--B\r\nContent-Type: text/plain\r\n\r\n"), MultipartError);
    EXPECT_THROW(reader.feed("x"), MultipartError);
    EXPECT_THROW(reader.finish(), MultipartError);
    EXPECT_FALSE(reader.done());
}

// The constructor itself throws, before any byte is fed. 71 characters are one over the most a
// boundary may have; the table below accepts 70.
TEST(MultipartReader, RefusesAnInvalidBoundary) {
    EXPECT_THROW(MultipartReader("", {}), MultipartError);
    EXPECT_THROW(MultipartReader("a\r\nb", {}), MultipartError);
    EXPECT_THROW(MultipartReader(std::string(71, 'b'), {}), MultipartError);
}

// No boundary expected means the Content-Type is refused, whether the media type is another one or
// the boundary is missing or malformed.
struct BoundaryCase : test::CaseRow {
    std::string content_type;
    std::optional<std::string> boundary;
};

void PrintTo(const BoundaryCase& c, std::ostream* out) { *out << c.name; }

class MultipartBoundary : public ::testing::TestWithParam<BoundaryCase> {};

TEST_P(MultipartBoundary, IsFoundOnlyInAValidFormDataType) {
    EXPECT_EQ(multipart_boundary(GetParam().content_type), GetParam().boundary) << GetParam().content_type;
}

// 69 dashes and a letter, the longest boundary accepted; a row below adds one more character to go
// over.
const std::string seventy = std::string(69, '-') + "z";

// Parameter names and the media type match without regard to case. A "boundary=" inside another
// parameter's quotes is not taken, so the row with "evil" gives "good". Blanks after an unquoted
// value are dropped, as in "xyz ;". In quotes a blank may stand inside the boundary but not at its
// end: "a b:c=d" is accepted, "abc " refused.
INSTANTIATE_TEST_SUITE_P(
    Cases, MultipartBoundary,
    ::testing::Values(
        BoundaryCase{"Unquoted", "multipart/form-data; boundary=----WebKitFormBoundary7MA4YWxkTrZu0gW",
                     "----WebKitFormBoundary7MA4YWxkTrZu0gW"s},
        BoundaryCase{"Quoted", "multipart/form-data; boundary=\"a b:c=d\"", "a b:c=d"s},
        BoundaryCase{"UpperCaseMediaType", "Multipart/Form-Data;BOUNDARY=xyz", "xyz"s},
        BoundaryCase{"OtherParametersAround", "multipart/form-data; charset=utf-8; boundary=xyz ; x=\"1\"", "xyz"s},
        BoundaryCase{"SemicolonInsideAnotherQuotedParameter",
                     "multipart/form-data; x=\"y; boundary=evil\"; boundary=good", "good"s},
        BoundaryCase{"SeventyCharacters", "multipart/form-data; boundary=" + seventy, seventy},
        BoundaryCase{"SeventyOneCharacters", "multipart/form-data; boundary=" + seventy + "z", std::nullopt},
        BoundaryCase{"Missing", "multipart/form-data", std::nullopt},
        BoundaryCase{"Empty", "multipart/form-data; boundary=", std::nullopt},
        BoundaryCase{"EmptyQuoted", "multipart/form-data; boundary=\"\"", std::nullopt},
        BoundaryCase{"UnterminatedQuote", "multipart/form-data; boundary=\"abc", std::nullopt},
        BoundaryCase{"CharacterOutsideTheBoundaryAlphabet", "multipart/form-data; boundary=ab@c", std::nullopt},
        BoundaryCase{"EndsInABlank", "multipart/form-data; boundary=\"abc \"", std::nullopt},
        BoundaryCase{"OtherMultipartType", "multipart/mixed; boundary=xyz", std::nullopt},
        BoundaryCase{"NotMultipart", "application/json; boundary=xyz", std::nullopt}),
    test::CaseName());

}  // namespace
}  // namespace kitbay

/*
 * Runs file names through attachment_disposition and compares the whole header value with a
 * hand-written one. Each result then goes through expect_safe_header, which knows nothing of the
 * row and checks only the shape: a fixed start, a quoted fallback, and either nothing or the UTF-8
 * parameter after it. The expected texts are put together from two shared constants, so a row
 * spells out only the fallback and the percent-encoded form.
 */
#include "server/http/content_disposition.h"

#include <gtest/gtest.h>

#include "support/case_names.h"

namespace kitbay {
namespace {

using namespace std::string_literals;

struct DispositionCase : test::CaseRow {
    // A std::string and not a char pointer, because one row carries a NUL inside the name and its
    // length has to survive.
    std::string file_name;
    std::string header;
};


// What must hold whatever the name: nothing that ends or splits the header,
// nothing that ends the quoted fallback early.
void expect_safe_header(const std::string& header) {
    // The s suffix makes a three-character string with the NUL in it. As a plain literal the set
    // would end at the NUL, and a NUL in the header would go unnoticed.
    EXPECT_EQ(header.find_first_of("\r\n\0"s), std::string::npos);
    const std::string start = "attachment; filename=\"";
    // A failed ASSERT returns from this helper only, which is why the helper returns void; the
    // searches below rely on this start being present.
    ASSERT_EQ(header.compare(0, start.size(), start), 0);
    // The first quote after the start is taken as the end of the fallback. A raw quote from the
    // name would be found here too early, and the leftover text would then fail the last check.
    std::size_t close = header.find('"', start.size());
    ASSERT_NE(close, std::string::npos);
    // Inside a quoted string a backslash escapes the next character, so one before the closing
    // quote would keep the string open.
    EXPECT_EQ(header.substr(start.size(), close - start.size()).find('\\'), std::string::npos);
    std::string rest = header.substr(close + 1);
    // rfind with position 0 can match only at the very start, which makes it a starts-with test.
    EXPECT_TRUE(rest.empty() || rest.rfind("; filename*=UTF-8''", 0) == 0) << rest;
}

class AttachmentDisposition : public ::testing::TestWithParam<DispositionCase> {};

TEST_P(AttachmentDisposition, GivesASafeFallbackAndTheExactName) {
    std::string header = attachment_disposition(GetParam().file_name);
    EXPECT_EQ(header, GetParam().header);
    expect_safe_header(header);
}

const std::string plain = "attachment; filename=\"";
// The language tag between the two apostrophes is left empty, as the extended parameter form
// allows.
const std::string encoded = "; filename*=UTF-8''";

// A valid character gives one underscore however many bytes it has: the four Chinese characters
// become "____" and twelve encoded bytes. Invalid UTF-8 is counted by the byte: E5 AE cut short
// gives "__" and two replacement characters, EF BF BD each. "100%.exe" keeps its fallback
// unchanged yet still gets the encoded form.
INSTANTIATE_TEST_SUITE_P(
    Cases, AttachmentDisposition,
    ::testing::Values(
        DispositionCase{"Plain", "setup.exe", plain + "setup.exe\""},
        DispositionCase{"PlainWithBlanksAndSemicolon", "Office 2021; x64 (1).msi",
                        plain + "Office 2021; x64 (1).msi\""},
        DispositionCase{"Empty", "", plain + "download\""},
        DispositionCase{"Chinese", "安装程序.exe",
                        plain + "____.exe\"" + encoded + "%E5%AE%89%E8%A3%85%E7%A8%8B%E5%BA%8F.exe"},
        DispositionCase{"Accented", "café.exe", plain + "caf_.exe\"" + encoded + "caf%C3%A9.exe"},
        DispositionCase{"FourByteCharacter", "\xF0\x9F\x94\x91.zip", plain + "_.zip\"" + encoded + "%F0%9F%94%91.zip"},
        DispositionCase{"Quote", "a\"b.exe", plain + "a_b.exe\"" + encoded + "a%22b.exe"},
        DispositionCase{"Backslash", "a\\b.exe", plain + "a_b.exe\"" + encoded + "a%5Cb.exe"},
        DispositionCase{"Percent", "100%.exe", plain + "100%.exe\"" + encoded + "100%25.exe"},
        DispositionCase{"QuoteBreakout", "x\"; filename=\"evil.bat",
                        plain + "x_; filename=_evil.bat\"" + encoded + "x%22%3B%20filename%3D%22evil.bat"},
        DispositionCase{"HeaderInjection", "a.exe\r\nSet-Cookie: x=1",
                        plain + "a.exe__Set-Cookie: x=1\"" + encoded + "a.exe%0D%0ASet-Cookie%3A%20x%3D1"},
        DispositionCase{"Nul", "a\0b.exe"s, plain + "a_b.exe\"" + encoded + "a%00b.exe"},
        DispositionCase{"TabAndDelete", "a\tb\x7F.exe", plain + "a_b_.exe\"" + encoded + "a%09b%7F.exe"},
        DispositionCase{"AttrCharsStayOthersAreEncoded", "é!#$&+-.^_`|~ ()*,/:;<=>?@[]{}'",
                        plain + "_!#$&+-.^_`|~ ()*,/:;<=>?@[]{}'\"" + encoded +
                            "%C3%A9!#$&+-.^_`|~%20%28%29%2A%2C%2F%3A%3B%3C%3D%3E%3F%40%5B%5D%7B%7D%27"},
        DispositionCase{"StrayByte", "a\xFF" "b", plain + "a_b\"" + encoded + "a%EF%BF%BDb"},
        DispositionCase{"LoneContinuationByte", "\x80", plain + "_\"" + encoded + "%EF%BF%BD"},
        DispositionCase{"CutSequence", "\xE5\xAE.exe", plain + "__.exe\"" + encoded + "%EF%BF%BD%EF%BF%BD.exe"},
        DispositionCase{"OverlongSlash", "\xC0\xAF", plain + "__\"" + encoded + "%EF%BF%BD%EF%BF%BD"},
        DispositionCase{"OverlongThreeBytes", "\xE0\x80\xAF", plain + "___\"" + encoded + "%EF%BF%BD%EF%BF%BD%EF%BF%BD"},
        DispositionCase{"Surrogate", "\xED\xA0\x80", plain + "___\"" + encoded + "%EF%BF%BD%EF%BF%BD%EF%BF%BD"},
        DispositionCase{"PastLastCodePoint", "\xF4\x90\x80\x80",
                        plain + "____\"" + encoded + "%EF%BF%BD%EF%BF%BD%EF%BF%BD%EF%BF%BD"},
        DispositionCase{"LastCodePoint", "\xF4\x8F\xBF\xBF", plain + "_\"" + encoded + "%F4%8F%BF%BF"}),
    test::CaseName());

}  // namespace
}  // namespace kitbay

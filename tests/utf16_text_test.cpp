/*
 * Checks the conversion of UTF-16 to UTF-8, including surrogates without a partner.
 */
#include "server/text/utf16_text.h"

#include <gtest/gtest.h>

namespace kitbay {
namespace {

TEST(Utf16Text, BecomesUtf8WithUnpairedSurrogatesReplaced) {
    EXPECT_EQ(utf8_from_utf16(u"A\u00E9\u4E2D"), "A\xC3\xA9\xE4\xB8\xAD");
    // The pair stands for U+20000. Unpaired halves below become U+FFFD one by one, and the "x"
    // after one survives.
    EXPECT_EQ(utf8_from_utf16(u"\xD840\xDC00"), "\xF0\xA0\x80\x80");
    EXPECT_EQ(utf8_from_utf16(std::u16string{0xD840, u'x'}), "\xEF\xBF\xBDx");
    EXPECT_EQ(utf8_from_utf16(std::u16string{0xDC00, 0xD800}), "\xEF\xBF\xBD\xEF\xBF\xBD");
    EXPECT_EQ(utf8_from_utf16(std::u16string{0xD800}), "\xEF\xBF\xBD");
    EXPECT_EQ(utf8_from_utf16(u"\xFFFF"), "\xEF\xBF\xBF");
    EXPECT_EQ(utf16_from_utf8(utf8_from_utf16(u"示例\xD83D\xDE00")), u"示例\xD83D\xDE00");
}

}  // namespace
}  // namespace kitbay

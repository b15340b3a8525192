#include "encoding/code_page.h"

#include <gtest/gtest.h>

#include "round_trip_set.h"

namespace {

struct ConversionCase {
    const char* name;
    std::u16string text;
    std::string bytes;
};

TEST(ToCodePage936, MicrosoftTable) {
    const ConversionCase cases[] = {
        {"ascii", u"http://a.b/c?d=e&f#g", "http://a.b/c?d=e&f#g"},
        {"gb2312 characters", u"普通下载", "\xC6\xD5\xCD\xA8\xCF\xC2\xD4\xD8"},
        {"gbk extension character", u"丂", "\x81\x40"},
        {"euro sign is 0x80", u"€", "\x80"},
        {"NUL is kept", std::u16string(u"a\0b", 3), std::string("a\0b", 3)},
        {"unmapped character", u"a\u0E01b", "a?b"},
        {"supplementary character gives one ?", u"a\U0001F600b", "a?b"},
        {"lone high surrogate", std::u16string{u'a', char16_t{0xD800}, u'b'}, "a?b"},
        {"lone low surrogate", std::u16string{u'a', char16_t{0xDC00}, u'b'}, "a?b"},
        {"lone high surrogate at the end", std::u16string{u'a', char16_t{0xD83D}}, "a?"},
        {"reversed pair", std::u16string{char16_t{0xDC00}, char16_t{0xD800}}, "??"},
        // Default-ignorable code points have no mapping either; none may vanish.
        {"zero width space", u"a\u200Bb", "a?b"},
        {"byte order mark", u"\uFEFFab", "?ab"},
        {"soft hyphen", u"a\u00ADb", "a?b"},
        {"variation selector", u"a\uFE00b", "a?b"},
        {"zero width joiner", u"a\u200Db", "a?b"},
        {"tag character, a surrogate pair", u"a\U000E0001b", "a?b"},
        {"empty", u"", ""},
    };
    for (const ConversionCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(encoding::ToCodePage936(c.text), c.bytes);
    }
}

// A conversion that ends inside a surrogate pair must leave no state behind for the next one.
TEST(ToCodePage936, NoStateCarriedBetweenCalls) {
    EXPECT_EQ(encoding::ToCodePage936(std::u16string{u'x', char16_t{0xD83D}}), "x?");
    EXPECT_EQ(encoding::ToCodePage936(std::u16string{char16_t{0xDE00}, u'y'}), "?y");
}

TEST(ToCodePage936, MatchesKnownBytesOfTheRoundTripSet) {
    for (const auto& c : testing_support::RoundTripSet()) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(encoding::ToCodePage936(c.text), c.bytes);
    }
}

// After a lead byte, a byte in the ASCII range may be a trail byte and belongs to the
// character.
TEST(FromCodePage936, DecodesGbk) {
    const struct {
        const char* name;
        std::string bytes;
        std::u16string text;
    } cases[] = {
        {"empty", "", u""},
        {"ascii only", "http://a/b", u"http://a/b"},
        {"gbk only", "\xD1\xAA\xD7\xE5\xB5\xDA\xCB\xC4\xBC\xBE\x80", u"血族第四季€"},
        {"ascii then gbk", "a/b\xC6\xD5x", u"a/b普x"},
        {"trail byte in the ASCII range", "x\x81\x40\x81\x40@", u"x丂丂@"},
        {"NUL before gbk", std::string("\0\xC6\xD5", 3), std::u16string(u"\0普", 2)},
        {"lead byte cut off at the end", "abc\xC6", u"abc\uFFFD"},
    };
    std::u16string text = u"stale text, longer than any case";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(encoding::FromCodePage936(c.bytes), c.text);
        encoding::FromCodePage936(c.bytes, text);
        EXPECT_EQ(text, c.text);
    }
}

}  // namespace

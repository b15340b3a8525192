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
        // A character without a mapping travels as its percent-encoded UTF-8 bytes, as in a
        // URI made from an IRI; a lone surrogate as those of U+FFFD.
        {"unmapped character", u"a\u0E01b", "a%E0%B8%81b"},
        {"latin letter outside GBK", u"Bj\u00F6rk", "Bj%C3%B6rk"},
        {"latin letter inside GBK stays", u"\u00FC\u00E9", "\xA8\xB9\xA8\xA6"},
        {"hangul", u"\uD55C\uAD6D", "%ED%95%9C%EA%B5%AD"},
        {"supplementary character", u"a\U0001F600b", "a%F0%9F%98%80b"},
        {"lone high surrogate", std::u16string{u'a', char16_t{0xD800}, u'b'}, "a%EF%BF%BDb"},
        {"lone low surrogate", std::u16string{u'a', char16_t{0xDC00}, u'b'}, "a%EF%BF%BDb"},
        {"lone high surrogate at the end", std::u16string{u'a', char16_t{0xD83D}}, "a%EF%BF%BD"},
        {"reversed pair", std::u16string{char16_t{0xDC00}, char16_t{0xD800}}, "%EF%BF%BD%EF%BF%BD"},
        // Default-ignorable code points have no mapping either; none may vanish.
        {"zero width space", u"a\u200Bb", "a%E2%80%8Bb"},
        {"byte order mark", u"\uFEFFab", "%EF%BB%BFab"},
        {"soft hyphen", u"a\u00ADb", "a%C2%ADb"},
        {"variation selector", u"a\uFE00b", "a%EF%B8%80b"},
        {"zero width joiner", u"a\u200Db", "a%E2%80%8Db"},
        {"tag character, a surrogate pair", u"a\U000E0001b", "a%F3%A0%80%81b"},
        // A "%" of the text is its own byte: only what the table lacks is escaped.
        {"percent sign and escapes stay", u"%41%C3%B6\u00F6", "%41%C3%B6%C3%B6"},
        {"mapped and unmapped side by side", u"\u666E\u00F6\u901A", "\xC6\xD5%C3%B6\xCD\xA8"},
        {"empty", u"", ""},
    };
    for (const ConversionCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(encoding::ToCodePage936(c.text), c.bytes);
    }
}

// A conversion that ends inside a surrogate pair must leave no state behind for the next one.
TEST(ToCodePage936, NoStateCarriedBetweenCalls) {
    EXPECT_EQ(encoding::ToCodePage936(std::u16string{u'x', char16_t{0xD83D}}), "x%EF%BF%BD");
    EXPECT_EQ(encoding::ToCodePage936(std::u16string{char16_t{0xDE00}, u'y'}), "%EF%BF%BDy");
}

TEST(ToCodePage936, MatchesKnownBytesOfTheRoundTripSet) {
    for (const auto& c : testing_support::RoundTripSet()) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(encoding::ToCodePage936(c.text), c.bytes);
    }
}

// A percent-encoded character gives up to nine bytes per UTF-16 unit where the buffer was sized
// for two: the buffer grows wherever in the text the room runs out, and one that is reused,
// longer and full of stale bytes, gives the same result at its start.
TEST(ToCodePage936, BufferGrowsForPercentEncodedCharacters) {
    std::string reused(1 << 20, 'x');
    for (std::size_t ascii : {0u, 1u, 7u, 100u, 4096u}) {
        for (std::size_t unmapped : {1u, 2u, 3u, 1000u, 40000u}) {
            SCOPED_TRACE(testing::Message() << ascii << " ASCII, then " << unmapped << " unmapped");
            std::u16string text(ascii, u'a');
            std::string bytes(ascii, 'a');
            for (std::size_t k = 0; k < unmapped; ++k) {
                text += k % 2 ? u"\U0001F600" : u"\uD55C";
                bytes += k % 2 ? "%F0%9F%98%80" : "%ED%95%9C";
            }
            std::string fresh;
            const std::size_t n = encoding::ToCodePage936(text, fresh);
            ASSERT_EQ(fresh.substr(0, n), bytes);
            const std::size_t m = encoding::ToCodePage936(text, reused);
            ASSERT_EQ(reused.substr(0, m), bytes);
        }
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

#include "encoding/text_conversion.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "icu_text.h"

namespace {

// Every string of one to four bytes built from lead bytes 0..255 and telling continuation
// values: our validity and our UTF-16 must be ICU's.
TEST(Utf8ToUtf16, AgreesWithIcu) {
    const std::vector<std::uint8_t> follow = {0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90,
                                              0x9F, 0xA0, 0xBF, 0xC0, 0xF4, 0xFF};
    std::u16string ours;
    auto check = [&](const std::string& bytes) {
        const std::optional<std::u16string> icu = testing_support::IcuFromUtf8(bytes);
        const bool valid = encoding::Utf8ToUtf16(bytes, ours);
        ASSERT_EQ(valid, icu.has_value()) << testing::PrintToString(bytes);
        ASSERT_EQ(!encoding::FindInvalidUtf8(bytes), valid) << testing::PrintToString(bytes);
        if (valid) {
            ASSERT_TRUE(ours == *icu) << testing::PrintToString(bytes);
        }
    };
    for (int lead = 0; lead < 256; ++lead) {
        const std::string one(1, static_cast<char>(lead));
        check(one);
        for (std::uint8_t b1 : follow) {
            check(one + static_cast<char>(b1));
            for (std::uint8_t b2 : follow) {
                check(one + static_cast<char>(b1) + static_cast<char>(b2));
                for (std::uint8_t b3 : follow)
                    check(one + static_cast<char>(b1) + static_cast<char>(b2) +
                          static_cast<char>(b3));
            }
        }
    }
}

// Valid text and where invalid text goes wrong, and how much ASCII comes first, past the
// runs that are skipped eight bytes at a time.
TEST(Utf8ToUtf16, TextOrTheFirstBadByte) {
    const struct {
        const char* name;
        std::string bytes;
        std::optional<std::u16string> text;  // nothing: invalid
        std::optional<std::size_t> badByte;
        std::size_t ascii;
    } cases[] = {
        {"empty", "", u"", std::nullopt, 0},
        {"long ASCII", std::string(37, 'a'), std::u16string(37, u'a'), std::nullopt, 37},
        {"one of each length", "a\u00E9\u4E2D\U0001F600", u"a\u00E9\u4E2D\U0001F600", std::nullopt,
         1},
        {"NUL is a character", std::string("a\0b", 3), std::u16string(u"a\0b", 3), std::nullopt, 3},
        {"bad byte after sixteen ASCII bytes", std::string(16, 'a') + "\xFF", std::nullopt, 16, 16},
        {"bad byte inside an ASCII word", "abc\x80" + std::string(12, 'a'), std::nullopt, 3, 3},
        {"after valid multi-byte text", "中文abcdefgh\xC0\xAF", std::nullopt, 14, 0},
        {"truncated at the end", "abcdefghijk\xE4\xB8", std::nullopt, 11, 11},
        {"broken off by ASCII: the lead is named", "ab\xE4\xB8z", std::nullopt, 2, 2},
        {"encoded surrogate", "\xED\xA0\x80", std::nullopt, 0, 0},
        {"above U+10FFFF", "x\xF4\x90\x80\x80", std::nullopt, 1, 1},
    };
    std::u16string text = u"left over";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(encoding::CountAscii(c.bytes), c.ascii);
        EXPECT_EQ(encoding::FindInvalidUtf8(c.bytes), c.badByte);
        EXPECT_EQ(encoding::Utf8ToUtf16(c.bytes), c.text);
        ASSERT_EQ(encoding::Utf8ToUtf16(c.bytes, text), c.text.has_value());
        if (c.text) {
            EXPECT_EQ(text, *c.text);
        }
    }
}

TEST(AppendUtf8, WritesSurrogatePairsAndReplacesLoneOnes) {
    const struct {
        const char* name;
        std::u16string text;
        std::string utf8;
    } cases[] = {
        {"empty", u"", ""},
        {"one of each length", u"a\u00E9\u4E2D\U0001F600", "a\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80"},
        {"lone high and low surrogates",
         std::u16string{u'a', char16_t{0xD800}, u'b', char16_t{0xDC00}}, "a\uFFFDb\uFFFD"},
        {"high surrogate at the end", std::u16string{u'a', char16_t{0xDBFF}}, "a\uFFFD"},
        {"reversed pair", std::u16string{char16_t{0xDC00}, char16_t{0xD800}}, "\uFFFD\uFFFD"},
        {"U+FFFF and U+10FFFF", u"\uFFFF\U0010FFFF", "\xEF\xBF\xBF\xF4\x8F\xBF\xBF"},
        // ASCII goes four units at a time: runs of every length around other characters.
        {"ascii runs", u"abcdefgh\u00E9ijklmnopq\u4E2Drs\U0001F600tuvwxyzABCD",
         "abcdefgh\xC3\xA9ijklmnopq\xE4\xB8\xADrs\xF0\x9F\x98\x80tuvwxyzABCD"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string out = "kept";
        encoding::AppendUtf8(c.text, out);
        EXPECT_EQ(out, "kept" + c.utf8);
    }
}

// Wide characters to UTF-16 and back. The way back is not always the way there: a lone
// surrogate that a wide string holds stays one code unit, but one code unit on its own comes
// back as U+FFFD.
TEST(WideText, ToUtf16AndBack) {
    static_assert(sizeof(wchar_t) == 4, "these cases are written for UTF-32 wide characters");
    const struct {
        const char* name;
        std::wstring wide;
        std::u16string units;
        std::wstring back;
    } cases[] = {
        {"empty", L"", u"", L""},
        {"chinese", L"普通下载", u"普通下载", L"普通下载"},
        {"top of the basic plane", std::wstring(1, wchar_t(0xFFFF)),
         std::u16string(1, char16_t(0xFFFF)), std::wstring(1, wchar_t(0xFFFF))},
        {"first beyond it", L"\U00010000", u"\U00010000", L"\U00010000"},
        {"emoji among text", L"a\U0001F600z", u"a\U0001F600z", L"a\U0001F600z"},
        {"last code point", L"\U0010FFFF", u"\U0010FFFF", L"\U0010FFFF"},
        {"embedded nul", std::wstring(L"a\0b", 3), std::u16string(u"a\0b", 3),
         std::wstring(L"a\0b", 3)},
        {"lone high surrogate", std::wstring{L'a', wchar_t(0xD800), L'b'},
         std::u16string{u'a', char16_t(0xD800), u'b'}, L"a\uFFFDb"},
        {"lone low surrogate at the end", std::wstring{L'a', wchar_t(0xDC00)},
         std::u16string{u'a', char16_t(0xDC00)}, L"a\uFFFD"},
        {"beyond Unicode", std::wstring(1, wchar_t(0x110000)), u"\uFFFD", L"\uFFFD"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(encoding::WideToUtf16(c.wide), c.units);
        EXPECT_EQ(encoding::Utf16ToWide(c.units), c.back);
    }
}

}  // namespace

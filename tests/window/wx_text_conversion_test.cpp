// wxString to UTF-16 code units and back, exactly.
#include "window/wx_text_conversion.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Checks the text conversions in both directions between wxString and UTF-16, and the one from
// ASCII bytes to wxString. The two directions differ on broken input: a lone surrogate passes
// unchanged into UTF-16, but comes back into a wxString as U+FFFD.
TEST(WxToUtf16, GivesTheUtf16CodeUnitsOfTheText) {
    struct Case {
        const char* name;
        wxString text;
        std::u16string expected;
    };
    // Characters above U+FFFF become two units, so U+1F600 is expected as D83D DE00. The rows
    // built from one wchar_t above 0xFFFF need a 32-bit wchar_t. The explicit length 3 keeps the
    // text after the nul, where a plain literal would end at "a".
    const std::vector<Case> cases = {
        {"empty", wxString(), u""},
        {"ascii", "http://a/b?c=d", u"http://a/b?c=d"},
        {"chinese", wxString::FromUTF8("普通下载"), u"普通下载"},
        {"top of the basic plane", wxString(wchar_t(0xFFFF)), std::u16string(1, char16_t(0xFFFF))},
        {"first beyond it", wxString::FromUTF8("\xF0\x90\x80\x80"), u"\U00010000"},
        {"emoji among text", wxString::FromUTF8("a\xF0\x9F\x98\x80z"), u"a\U0001F600z"},
        {"last code point", wxString(wchar_t(0x10FFFF)), u"\U0010FFFF"},
        {"embedded nul", wxString(L"a\0b", 3), std::u16string(u"a\0b", 3)},
        // A lone surrogate that the string carries stays the one unit it is.
        {"lone surrogate", wxString(wchar_t(0xD800)), std::u16string(1, char16_t(0xD800))},
        {"beyond Unicode", wxString(wchar_t(0x110000)), u"\uFFFD"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(window::WxToUtf16(c.text), c.expected);
    }
}

TEST(Utf16ToWx, GivesTheCharactersOfTheUnits) {
    struct Case {
        const char* name;
        std::u16string units;
        wxString expected;
    };
    // EF BF BD is U+FFFD in UTF-8, one for each unpaired unit, while the neighbours stay. The
    // literal is split before "b" because b is a hex digit and would otherwise be read as part of
    // the \xBD escape.
    const std::vector<Case> cases = {
        {"empty", u"", wxString()},
        {"chinese", u"血族第四季", wxString::FromUTF8("血族第四季")},
        {"pair", u"a\U0001F600z", wxString::FromUTF8("a\xF0\x9F\x98\x80z")},
        {"embedded nul", std::u16string(u"a\0b", 3), wxString(L"a\0b", 3)},
        {"lone high surrogate", std::u16string{u'a', char16_t(0xD800), u'b'},
         wxString::FromUTF8("a\xEF\xBF\xBD"
                            "b")},
        {"lone low surrogate at the end", std::u16string{u'a', char16_t(0xDC00)},
         wxString::FromUTF8("a\xEF\xBF\xBD")},
        {"high surrogate at the end", std::u16string{char16_t(0xDBFF)},
         wxString::FromUTF8("\xEF\xBF\xBD")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(window::Utf16ToWx(c.units), c.expected);
    }
}

TEST(AsciiToWx, KeepsEveryByte) {
    const std::string link = "Flashget://W0ZMQVNIR0VUXVtGTEFTSEdFVF0=";
    const wxString text = window::AsciiToWx(link);
    // One character per byte, so the length shows a dropped or merged byte apart from the content
    // check below.
    EXPECT_EQ(text.length(), link.size());
    EXPECT_EQ(text.ToStdString(), link);
    EXPECT_TRUE(window::AsciiToWx("").empty());
}

}  // namespace

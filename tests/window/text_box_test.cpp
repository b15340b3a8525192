// What a double-click in a box takes.
#include "window/text_box.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Runs a table of texts and positions through window::RunAround and compares the stretch it picks
// with the expected one. A position in a word yields the word up to the whitespace on either side,
// one on whitespace yields that whitespace, and one outside the text counts as its nearer end.
TEST(RunAround, TakesTheCharactersBetweenSpaces) {
    struct Case {
        const char* name;
        const char* text;
        long position;
        const char* run;
    };
    // Positions count characters, not UTF-8 bytes: in the ideographic space row, 4 is the first t
    // of http.
    const std::vector<Case> cases = {
        {"a link whole", "thunder://QUFodHRw.Oi8v/Lw==", 12, "thunder://QUFodHRw.Oi8v/Lw=="},
        {"its first character", "thunder://QUFo==", 0, "thunder://QUFo=="},
        {"its last character", "thunder://QUFo==", 15, "thunder://QUFo=="},
        {"beyond the end: the last run", "a b.zip", 99, "b.zip"},
        {"before the start: the first run", "a.zip b", -5, "a.zip"},
        {"between spaces", "get http://a/b c", 6, "http://a/b"},
        {"just after a space", "a http://x", 2, "http://x"},
        {"just before a space", "http://x a", 7, "http://x"},
        {"on a space: the run of spaces", "a   b", 2, "   "},
        {"a tab", "a\tb/c", 3, "b/c"},
        {"no-break space", "a\u00A0b/c", 2, "b/c"},
        {"ideographic space", "链接\u3000http://a/b", 4, "http://a/b"},
        {"Chinese punctuation is no space", "地址：http://a/b，", 1, "地址：http://a/b，"},
        {"one character", "x", 0, "x"},
        {"empty", "", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const wxString text = wxString::FromUTF8(c.text);
        const auto [first, last] = window::RunAround(text, c.position);
        EXPECT_EQ(
            text.Mid(static_cast<size_t>(first), static_cast<size_t>(last - first)).utf8_string(),
            c.run);
    }
}

}  // namespace

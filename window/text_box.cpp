/*
 * Writes a box's text only when it differs, and finds runs by widening from one character both
 * ways.
 */
#include "window/text_box.h"

#include <unicode/uchar.h>

#include <algorithm>

namespace window {

void SetBoxText(wxTextCtrl* box, const wxString& text) {
    // The length is cheap to read; the whole text is fetched only when the lengths agree.
    if (box->GetLastPosition() == static_cast<long>(text.length()) && box->GetValue() == text)
        return;
    box->SetValue(text);
}

namespace {

bool IsSpace(wxUniChar c) {
    // Unicode classes the tab as a control character, not a space separator, so it needs its own
    // test.
    return c == '\t' || u_charType(static_cast<UChar32>(c.GetValue())) == U_SPACE_SEPARATOR;
}

}  // namespace

std::pair<long, long> RunAround(const wxString& text, long position) {
    const long length = static_cast<long>(text.length());
    if (length == 0) return {0, 0};
    // Empty text must have returned by now, or the upper bound would be -1. In "ab cd", position 9
    // becomes 4 and the run is {3, 5}.
    const long at = std::clamp(position, 0L, length - 1);
    const bool space = IsSpace(text[static_cast<std::size_t>(at)]);
    auto same = [&](long i) { return IsSpace(text[static_cast<std::size_t>(i)]) == space; };
    long first = at, last = at + 1;
    while (first > 0 && same(first - 1)) --first;
    while (last < length && same(last)) ++last;
    return {first, last};
}

}  // namespace window

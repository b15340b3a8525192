#include "window/wx_text.h"

static_assert(!wxUSE_UNICODE_UTF8, "ToU16String reads wxString as wide characters");

namespace window {

std::u16string ToU16String(const wxString& text) {
    const wxStringCharType* data = text.wx_str();
    const std::size_t length = text.length();
    std::u16string units;
    units.reserve(length);
    for (std::size_t i = 0; i < length; ++i) {
        // wchar_t is UTF-32 on Linux and UTF-16 on Windows; either way every code point up to
        // U+FFFF is one unit, and only code points beyond it need a pair.
        const auto c = static_cast<char32_t>(data[i]);
        if (c <= 0xFFFF) {
            units.push_back(static_cast<char16_t>(c));
        } else if (c > 0x10FFFF) {
            units.push_back(u'\uFFFD');  // not a code point at all
        } else {
            const char32_t v = c - 0x10000;
            units.push_back(static_cast<char16_t>(0xD800 + (v >> 10)));
            units.push_back(static_cast<char16_t>(0xDC00 + (v & 0x3FF)));
        }
    }
    return units;
}

wxString FromU16String(std::u16string_view units) {
    wxString text;
    text.reserve(units.size());
    for (std::size_t i = 0; i < units.size(); ++i) {
        const char32_t c = units[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
            units[i + 1] <= 0xDFFF) {
            text += wxUniChar(0x10000 + ((c - 0xD800) << 10) + (units[++i] - 0xDC00u));
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            text += wxUniChar(0xFFFD);
        } else {
            text += wxUniChar(c);
        }
    }
    return text;
}

wxString FromAscii(std::string_view text) { return wxString::FromAscii(text.data(), text.size()); }

void SetBoxText(wxTextCtrl* box, const wxString& text) {
    // The length is cheap to read; the whole text is fetched only when the lengths agree.
    if (box->GetLastPosition() == static_cast<long>(text.length()) && box->GetValue() == text)
        return;
    box->SetValue(text);
}

}  // namespace window

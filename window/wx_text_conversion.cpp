/*
 * Converts between wxString and standard strings, leaving the UTF-16 work to encoding.
 */
#include "window/wx_text_conversion.h"

#include "encoding/text_conversion.h"

static_assert(!wxUSE_UNICODE_UTF8, "WxToUtf16 reads wxString as wide characters");

namespace window {

std::u16string WxToUtf16(const wxString& text) {
    // The explicit length keeps embedded nulls.
    return encoding::WideToUtf16(std::wstring_view(text.wx_str(), text.length()));
}

wxString Utf16ToWx(std::u16string_view units) { return wxString(encoding::Utf16ToWide(units)); }

// The size is passed because a view need not be null-terminated.
wxString AsciiToWx(std::string_view text) { return wxString::FromAscii(text.data(), text.size()); }

}  // namespace window

#include "window/wx_text.h"

#include "encoding/text_conversion.h"

static_assert(!wxUSE_UNICODE_UTF8, "ToU16String reads wxString as wide characters");

namespace window {

std::u16string ToU16String(const wxString& text) {
    return encoding::WideToUtf16(std::wstring_view(text.wx_str(), text.length()));
}

wxString FromU16String(std::u16string_view units) { return wxString(encoding::Utf16ToWide(units)); }

wxString FromAscii(std::string_view text) { return wxString::FromAscii(text.data(), text.size()); }

void SetBoxText(wxTextCtrl* box, const wxString& text) {
    // The length is cheap to read; the whole text is fetched only when the lengths agree.
    if (box->GetLastPosition() == static_cast<long>(text.length()) && box->GetValue() == text)
        return;
    box->SetValue(text);
}

}  // namespace window

#pragma once

// Conversions between wxString and the forms text takes in the rest of the program, named as
// those of encoding/text_conversion.h are: what goes in, then what comes out.

#include <wx/string.h>

#include <string>
#include <string_view>

namespace window {

/// The text of a wxString as UTF-16 code units, exactly: characters above U+FFFF become
/// surrogate pairs, and a surrogate code point that the string holds on its own (wxString can
/// carry one on platforms whose wchar_t is 32 bits) is kept as that one code unit; a value
/// beyond U+10FFFF, which no text can hold, becomes U+FFFD.
std::u16string WxToUtf16(const wxString& text);

/// UTF-16 code units (a link's target as the browser reports it) as a wxString: surrogate
/// pairs become the one character they stand for, and an unpaired surrogate becomes U+FFFD.
wxString Utf16ToWx(std::u16string_view units);

/// A wxString holding the ASCII text `text` (a manager link), one character per byte.
wxString AsciiToWx(std::string_view text);

}  // namespace window

#pragma once

#include <wx/string.h>
#include <wx/textctrl.h>

#include <string>
#include <string_view>
#include <utility>

namespace window {

/// The text of a wxString as UTF-16 code units, exactly: characters above U+FFFF become
/// surrogate pairs, and a surrogate code point that the string holds on its own (wxString can
/// carry one on platforms whose wchar_t is 32 bits) is kept as that one code unit; a value
/// beyond U+10FFFF, which no text can hold, becomes U+FFFD.
std::u16string ToU16String(const wxString& text);

/// UTF-16 code units (a link's target as the browser reports it) as a wxString: surrogate
/// pairs become the one character they stand for, and an unpaired surrogate becomes U+FFFD.
wxString FromU16String(std::u16string_view units);

/// A wxString holding the ASCII text `text` (a manager link), one character per byte.
wxString FromAscii(std::string_view text);

/// Sets the text of `box` the way a change by the program is meant: when `text` differs from
/// what the box holds, the box takes it and its change handling runs at once, nested inside
/// this call; when the box already holds `text`, nothing happens and no change handling runs
/// (wxTextCtrl::SetValue alone would raise a change notification even then).
void SetBoxText(wxTextCtrl* box, const wxString& text);

/// The characters of `text` that a double-click on the character at `position` selects, as
/// [first, last): the run between the nearest space before it and the nearest space after it,
/// so that an address or a link, which holds no space, is taken whole whatever punctuation it
/// holds; on a space, the run of spaces it stands in. A position beyond the end counts as the
/// last character, one before the start as the first. Spaces are tabs and Unicode's space
/// separators (U+0020, U+00A0, U+3000 and the like). Empty text gives {0, 0}.
std::pair<long, long> RunAround(const wxString& text, long position);

}  // namespace window

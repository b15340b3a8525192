#pragma once

// Helpers for the window's text boxes: setting a box's text as the program does, and the run
// of characters that a double-click takes.

#include <wx/string.h>
#include <wx/textctrl.h>

#include <utility>

namespace window {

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

#pragma once

// What the window needs of the desktop it runs on that wxWidgets does not give: the desktop's
// logical inch, single-line boxes that take one line, names and relations for screen readers,
// a warning that does not block, and the busy pointer. One implementation per toolkit, a file
// per job; for GTK 3: desktop_gtk.cpp (the logical inch, the warning), text_box_gtk.cpp (the
// boxes' behaviour), screen_readers_gtk.cpp and busy_pointer_gtk.cpp.

#include <wx/string.h>
#include <wx/textctrl.h>
#include <wx/window.h>

#include <memory>
#include <vector>

namespace window {

/// The desktop's logical inch in the toolkit's layout pixels: the resolution it lays text out
/// with (96 unless the person has scaled their text; GNOME's "Large Text" makes it 120). The
/// toolkit's own integer scale (GDK_SCALE) comes on top of it, applied by the toolkit.
double PixelsPerInch();

/// Makes `box` keep only the first line of text pasted or dropped into it, up to its first CR
/// or LF, as single-line boxes do on other desktops; all else of that line is kept as it is.
void KeepFirstLineOnly(wxTextCtrl* box);

/// Makes a double-click in the single-line box `box` select the run of characters around the
/// one under the pointer (RunAround, text_box.h), in place of the toolkit's word, which ends
/// at punctuation. A triple-click still selects the whole line.
void SelectRunOnDoubleClick(wxTextCtrl* box);

/// Makes the single-line box `box` select its text when it takes the focus from the keyboard
/// or the program (not a click), where the desktop selects a box's text on focus (GTK's
/// gtk-entry-select-on-focus), only once the focus change has been told to screen readers: the
/// selection is the same, but a screen reader hears one clean focus change onto the box (its
/// caption, role and text) instead of a caret move in the middle of it.
void SelectAfterFocus(wxTextCtrl* box);

/// Gives `control` the accessible name `name` and, when `label` is given, a labelled-by
/// relation to it (and the label a label-for relation to `control`). A wxStaticBox as `label`
/// stands for its caption.
void NameForScreenReaders(wxWindow* control, const wxString& name, wxWindow* label = nullptr);

/// Makes screen readers find `caption` and `members`, controls that stand side by side on one
/// parent, inside one group of its own (a panel, as a frame is) named by `caption`'s text and
/// labelled by it: `caption` first, then `members` in the order given. The group stands among
/// the parent's other children where the first of them stands. Nothing on the screen changes.
/// Call it before anything has asked for the accessible objects of the parent.
void GroupForScreenReaders(wxWindow* caption, const std::vector<wxWindow*>& members);

/// Leaves `window`, and all it holds, out of what screen readers see of the window. Call it
/// before anything has asked for the accessible objects of the window's parent.
void HideFromScreenReaders(wxWindow* window);

/// Shows the desktop's own warning dialog over `parent`, with `message` and below it
/// `details`, without waiting for it: the window behind it stays usable. Screen readers
/// announce it as an alert when it appears. Its Close button (or Escape) closes it; it goes
/// with `parent` too. A warning of the same `message` still open over `parent` is closed
/// first, so that news told again stands once, in its latest words.
void ShowWarning(wxWindow* parent, const wxString& message, const wxString& details);

/// The desktop's "busy but usable" pointer (an arrow with a progress mark) over a window and
/// everything in it, boxes included, while it is shown. The window stays usable; nothing
/// else changes.
class BusyPointer {
  public:
    /// Over `window`, which must outlive the pointer.
    explicit BusyPointer(wxWindow* window);
    /// Gives every part of the window its own pointer back if it is shown.
    ~BusyPointer();

    BusyPointer(const BusyPointer&) = delete;
    BusyPointer& operator=(const BusyPointer&) = delete;

    /// Shows (true) or ends (false) the busy pointer; telling what already holds does nothing.
    void Show(bool busy);

  private:
    struct State;
    std::unique_ptr<State> m_state;
};

}  // namespace window

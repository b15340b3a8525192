#pragma once

// What a person's desktop sees of a window, read from GTK: the tree a screen reader walks,
// and the pointer shown over a point of the screen.

#include <atk/atk.h>
#include <gdk/gdk.h>
#include <wx/gdicmn.h>
#include <wx/window.h>

#include <string>
#include <vector>

namespace tessvarn_test {

/// One object of the accessibility tree, as found from its parent.
struct AccessibleNode {
    AtkObject* object;
    AtkObject* parent;
    int index;          // its place among the parent's children
    int indexInParent;  // the place the object itself reports
};

/// Every object a screen reader finds below `top`'s accessible object, depth first, the way
/// it walks them (the children each object reports). The objects belong to their widgets.
std::vector<AccessibleNode> AccessibleTree(wxWindow* top);

/// Whether `tree` holds `object`.
bool Holds(const std::vector<AccessibleNode>& tree, AtkObject* object);

/// The accessible object of a control's widget (a wxStaticBox: of its caption).
AtkObject* AccessibleOf(wxWindow* control);

/// The accessible name of `object` ("" when it has none).
std::string NameOf(AtkObject* object);

/// The objects that `object` has the relation `type` to.
std::vector<AtkObject*> RelationTargets(AtkObject* object, AtkRelationType type);

/// The pointer the desktop's cursor theme gives for `name` ("progress", "text"); GDK hands out
/// the one object per name and display, so it compares with ShownPointerAt's answer.
GdkCursor* NamedPointer(const char* name);

/// Moves the mouse pointer to `screenPoint` and returns the pointer the X server then shows
/// there for this process's windows: that of the innermost window under it that sets one
/// (nullptr: the default arrow).
GdkCursor* ShownPointerAt(wxPoint screenPoint);

/// What has the keyboard focus in the window `top`: the name of the wx control whose widget
/// holds it, else the GTK type of the widget that holds it (say a browser engine's view that
/// no control stands for), "(none)" when nothing does.
std::string FocusedName(wxWindow* top);

/// Presses Tab (Shift+Tab when `backward`) `presses` times in `top`, and after each press
/// gives FocusedName once the focus has moved (or after 2 s, when it has not).
std::vector<std::string> TabThrough(wxWindow* top, int presses, bool backward = false);

/// The middle of `control` on the screen.
wxPoint MiddleOf(wxWindow* control);

/// The middle of the character at `index` of a single-line box's text, on the screen, as the
/// box shows it now (scrolled as it is).
wxPoint CharacterOnScreen(wxWindow* box, long index);

}  // namespace tessvarn_test

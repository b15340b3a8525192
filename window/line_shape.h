#pragma once

#include <wx/window.h>

namespace window {

/// A straight line of the window's drawing, one pixel wide in the system's text colour,
/// between two points of its parent's client area, both ends included. It is a child window
/// of its own so that it stands in the creation order among the controls; it takes no focus
/// and no input.
class LineShape : public wxWindow {
  public:
    /// A horizontal or vertical line from `from` to `to` (pixels of the parent's client area,
    /// already scaled for the screen), named `name`.
    LineShape(wxWindow* parent, const wxString& name, wxPoint from, wxPoint to);

    /// The end points as given to the constructor.
    wxPoint From() const { return m_from; }
    wxPoint To() const { return m_to; }

    bool AcceptsFocus() const override { return false; }
    bool AcceptsFocusFromKeyboard() const override { return false; }

  private:
    void OnPaint(wxPaintEvent& event);

    wxPoint m_from;
    wxPoint m_to;
};

}  // namespace window

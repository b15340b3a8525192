/*
 * Draws a line as a child window just large enough to hold it, whose paint handler fills the whole
 * client area.
 */
#include "window/line_shape.h"

#include <wx/dcclient.h>
#include <wx/settings.h>

#include <algorithm>
#include <cstdlib>

namespace window {
namespace {

wxRect Bounds(wxPoint from, wxPoint to) {
    // The + 1 counts both end points: x from 120 down to 8 gives left 8 and width 113, and equal y
    // a height of 1. The minimum lets the ends come in either order.
    return wxRect(wxPoint(std::min(from.x, to.x), std::min(from.y, to.y)),
                  wxSize(std::abs(to.x - from.x) + 1, std::abs(to.y - from.y) + 1));
}

}  // namespace

LineShape::LineShape(wxWindow* parent, const wxString& name, wxPoint from, wxPoint to)
    : wxWindow(parent, wxID_ANY, Bounds(from, to).GetPosition(), Bounds(from, to).GetSize(),
               wxBORDER_NONE, name),
      m_from(from),
      m_to(to) {
    wxASSERT_MSG(from.x == to.x || from.y == to.y, "only straight horizontal or vertical lines");
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Enable(false);
    Bind(wxEVT_PAINT, &LineShape::OnPaint, this);
}

void LineShape::OnPaint(wxPaintEvent&) {
    wxPaintDC dc(this);
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.SetBrush(wxBrush(wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOWTEXT)));
    dc.DrawRectangle(wxPoint(0, 0), GetClientSize());
}

}  // namespace window

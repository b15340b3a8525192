// The yardstick for startup_bench: a bare wxWidgets frame with the same controls as Form1 in
// the same places (its design table, window/form1_layout.h, which is plain data), the same title
// and fonts, but no handlers, no encoding layer (no ICU), no font lookup of our own and no browser
// library. It shows itself and runs the event loop.
#include <wx/app.h>
#include <wx/button.h>
#include <wx/frame.h>
#include <wx/panel.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "window/form1_layout.h"

namespace {

wxPoint P(wxWindow* w, int left, int top) { return w->FromDIP(wxPoint(left / 15, top / 15)); }
wxSize S(wxWindow* w, int width, int height) { return w->FromDIP(wxSize(width / 15, height / 15)); }

class BareFrame : public wxFrame {
  public:
    BareFrame()
        : wxFrame(nullptr, wxID_ANY, wxString::FromUTF8("Tessvarn   ●115、百度、快传、千易、GOOD●"),
                  wxDefaultPosition, wxDefaultSize,
                  wxDEFAULT_FRAME_STYLE & ~(wxRESIZE_BORDER | wxMAXIMIZE_BOX)) {
        auto* c = new wxPanel(this);
        // The face Form1's captions get on Debian with fonts-noto-cjk, named outright.
        const wxFont serif(wxFontInfo(12).FaceName("Noto Serif CJK SC"));
        auto label = [&](const char* s, int l, int t, int w, int h, bool big) {
            auto* x = new wxStaticText(c, wxID_ANY, wxString::FromUTF8(s), P(c, l, t), S(c, w, h),
                                       wxST_NO_AUTORESIZE);
            if (big) x->SetFont(serif);
        };
        auto line = [&](int x1, int y1, int x2, int y2) {
            auto* w = new wxWindow(c, wxID_ANY, P(c, std::min(x1, x2), std::min(y1, y2)),
                                   S(c, std::abs(x2 - x1) + 15, std::abs(y2 - y1) + 15));
            w->SetBackgroundColour(*wxBLACK);
        };
        for (const window::ControlDesign& row : window::kForm1Design) {
            const int dx = row.frame ? window::DesignOf(row.frame).left : 0;
            const int dy = row.frame ? window::DesignOf(row.frame).top : 0;
            const wxPoint at = P(c, row.left + dx, row.top + dy);
            const wxSize size = S(c, row.width, row.height);
            switch (row.kind) {
                case window::ControlKind::kBrowser:
                    new wxPanel(c, wxID_ANY, at, size);
                    break;
                case window::ControlKind::kTextBox:
                    new wxTextCtrl(c, wxID_ANY, "", at, size);
                    break;
                case window::ControlKind::kFrame:
                    new wxStaticBox(c, wxID_ANY, wxString::FromUTF8(row.caption), at, size);
                    break;
                case window::ControlKind::kButton:
                    new wxButton(c, wxID_ANY, wxString::FromUTF8(row.caption), at, size);
                    break;
                case window::ControlKind::kLabel:
                    label(row.caption, row.left, row.top, row.width, row.height, row.captionFont);
                    break;
                case window::ControlKind::kLine:
                    line(row.left, row.top, row.width, row.height);
                    break;
            }
        }
        SetClientSize(S(this, window::kClientWidthTwips, window::kClientHeightTwips));
    }
};

class BareApp : public wxApp {
  public:
    bool OnInit() override {
        (new BareFrame())->Show();
        return true;
    }
};

}  // namespace

wxIMPLEMENT_APP(BareApp);

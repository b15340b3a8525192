// The yardstick for startup_bench: a bare wxWidgets frame with the same controls as Form1 in
// the same places, the same title and fonts, but no handlers, no encoding layer (no ICU), no
// font lookup of our own and no browser library. It shows itself and runs the event loop.
#include <wx/app.h>
#include <wx/button.h>
#include <wx/frame.h>
#include <wx/panel.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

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
        auto text = [&](int l, int t, int w, int h) {
            new wxTextCtrl(c, wxID_ANY, "", P(c, l, t), S(c, w, h));
        };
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
        new wxPanel(c, wxID_ANY, P(c, 8280, 1320), S(c, 30, 255));
        for (int top : {3840, 3240, 2640, 2040}) text(1440, top, 6375, 375);
        new wxStaticBox(c, wxID_ANY, wxString::FromUTF8("网页地址"), P(c, 240, 240),
                        S(c, 7815, 975));
        new wxButton(c, wxID_ANY, wxString::FromUTF8("解析"), P(c, 6720, 480), S(c, 975, 450));
        text(480, 600, 5655, 375);
        label("Tessvarn 工作组", 5880, 4600, 2415, 255, false);
        label("瓦恩制作", 3360, 4560, 1095, 255, true);
        line(8040, 1680, 8040, 4440);
        line(120, 4440, 8040, 4440);
        line(480, 1680, 120, 1680);
        line(120, 1680, 120, 4440);
        line(1320, 1680, 8040, 1680);
        label("下载地址", 480, 1560, 735, 255, false);
        label("旋风下载", 240, 3840, 1155, 375, true);
        label("快车下载", 240, 3240, 1155, 375, true);
        label("迅雷下载", 240, 2640, 1155, 375, true);
        label("普通下载", 240, 2040, 1155, 375, true);
        SetClientSize(S(this, 8250, 4830));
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

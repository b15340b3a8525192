#include "window/form1.h"

#include <wx/bitmap.h>
#include <wx/icon.h>
#include <wx/image.h>
#include <wx/mstream.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "encoding/link_forms.h"
#include "window/browser/browser_adapter.h"
#include "window/caption_font.h"
#include "window/desktop.h"
#include "window/line_shape.h"
#include "window/loop_timer.h"
#include "window/outside_destroy.h"
#include "window/wx_text.h"

namespace window {
namespace {

// The program's own texts.
const wxString kFrame1Caption = wxString::FromUTF8("网页地址");
const wxString kCommand1Caption = wxString::FromUTF8("解析");
const wxString kLabel1Caption = wxString::FromUTF8("普通下载");
const wxString kLabel2Caption = wxString::FromUTF8("迅雷下载");
const wxString kLabel3Caption = wxString::FromUTF8("快车下载");
const wxString kLabel4Caption = wxString::FromUTF8("旋风下载");
const wxString kLabel5Caption = wxString::FromUTF8("下载地址");
const wxString kLabel6Caption = wxString::FromUTF8("瓦恩制作");
const wxString kLabel7Caption = wxString::FromUTF8("Tessvarn 工作组");

constexpr int kClientWidthTwips = 8250;
constexpr int kClientHeightTwips = 4830;

// The icon, a 32 x 32 PNG in 24-bit colour, built into the program.
constexpr unsigned char kIconPng[] = {
#include "window/tessvarn_icon.inc"
};

// Shows a link in its result box. A box holds a limited number of characters (65,534 in a
// GTK entry, which cuts longer text silently); a link cut short would be a wrong link, so a
// link that the box cannot hold whole leaves the box empty instead.
void ShowLink(wxTextCtrl* box, const std::string& link) {
    const wxString text = FromAscii(link);
    SetBoxText(box, text);
    if (box->GetLastPosition() != static_cast<long>(text.length())) SetBoxText(box, wxString());
}

// The place of the browser control: one stop in the tab order that keeps the focus itself,
// whatever the browser embedded in it holds, so that Tab never wanders into the hidden page
// and keys pressed here reach no page.
class BrowserPlace : public wxWindow {
  public:
    BrowserPlace(wxWindow* parent, wxPoint position, wxSize size)
        : wxWindow(parent, wxID_ANY, position, size, wxBORDER_NONE, "WebBrowser1") {}

    bool AcceptsFocus() const override { return true; }
    bool AcceptsFocusFromKeyboard() const override { return true; }
};

wxIcon Icon() {
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler);
    wxMemoryInputStream png(kIconPng, sizeof kIconPng);
    wxIcon icon;
    icon.CopyFromBitmap(wxBitmap(wxImage(png, wxBITMAP_TYPE_PNG)));
    return icon;
}

}  // namespace

const wxString Form1::kTitle = wxString::FromUTF8("Tessvarn   ●115、百度、快传、千易、GOOD●");

Form1::Form1(const BrowserFactory& makeBrowser)
    : wxFrame(nullptr, wxID_ANY, kTitle, wxDefaultPosition, wxDefaultSize,
              wxDEFAULT_FRAME_STYLE & ~(wxRESIZE_BORDER | wxMAXIMIZE_BOX), "Form1"),
      m_pixelsPerInch(PixelsPerInch()) {
    SetIcon(Icon());
    m_client = new wxPanel(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL,
                           "Form1Client");
    CreateControls();
    SetTabOrder();
    SetClientSize(SizeFromTwips(kClientWidthTwips, kClientHeightTwips));

    SetUpForTheDesktop();

    m_text2->Bind(wxEVT_TEXT, &Form1::Text2_Change, this);
    m_text1->Bind(wxEVT_TEXT, &Form1::Text1_Change, this);
    m_browser =
        makeBrowser ? makeBrowser(m_webBrowser1) : std::make_unique<BrowserAdapter>(m_webBrowser1);
    m_shareTimer = std::make_unique<LoopTimer>();
    m_loadTimer = std::make_unique<LoopTimer>();
    m_share = std::make_unique<resolve::ShareWorkflow>(
        *m_browser, static_cast<resolve::ShareWindow&>(*this), *m_shareTimer, *m_loadTimer);
    m_command1->Bind(wxEVT_BUTTON, &Form1::Command1_Click, this);
    // Gone from the display without a close: only the page's process needs ending, which
    // would not notice the program's end while it is stuck in a script.
    EndWhenDestroyedFromOutside(this, [this] { m_browser->EndPage(); });

    m_text1->SetFocus();
}

Form1::~Form1() {
    m_share.reset();
    m_shareTimer.reset();
    m_loadTimer.reset();
    m_browser.reset();
    m_busy.reset();
}

int Form1::Pixels(int twips) const {
    return static_cast<int>(std::lround(twips * m_pixelsPerInch / kTwipsPerInch));
}

wxPoint Form1::PositionFromTwips(int left, int top) const {
    return wxPoint(Pixels(left), Pixels(top));
}

wxSize Form1::SizeFromTwips(int width, int height) const {
    return wxSize(Pixels(width), Pixels(height));
}

void Form1::CreateControls() {
    // Back to front, in the designed order.
    wxWindow* const c = m_client;
    auto text = [&](const char* name, int left, int top, int width, int height, wxWindow* parent) {
        return new wxTextCtrl(parent, wxID_ANY, wxString(), PositionFromTwips(left, top),
                              SizeFromTwips(width, height), 0, wxDefaultValidator, name);
    };
    // A label keeps its designed place and size unless its text needs more room, so that no
    // caption is cut: then it grows, and moves up only as far as it must to stay inside the
    // client area (a 12 pt Chinese font here may need more height than 宋体 does).
    const int clientHeight = SizeFromTwips(kClientWidthTwips, kClientHeightTwips).y;
    auto label = [&](const char* name, const wxString& caption, int left, int top, int width,
                     int height, const wxFont& font) {
        auto* l = new wxStaticText(c, wxID_ANY, caption, PositionFromTwips(left, top),
                                   SizeFromTwips(width, height), wxST_NO_AUTORESIZE, name);
        if (font.IsOk()) l->SetFont(font);
        const wxSize designed = SizeFromTwips(width, height);
        const wxSize best = l->GetBestSize();
        const wxSize size(std::max(designed.x, best.x), std::max(designed.y, best.y));
        wxPoint position = l->GetPosition();
        if (size.y > designed.y) position.y = std::min(position.y, clientHeight - size.y);
        l->SetSize(wxRect(position, size));
        return l;
    };
    auto line = [&](const char* name, int x1, int y1, int x2, int y2) {
        return new LineShape(c, name, PositionFromTwips(x1, y1), PositionFromTwips(x2, y2));
    };
    const wxFont captionFont = CaptionFont(kLabel1Caption + kLabel2Caption + kLabel3Caption +
                                           kLabel4Caption + kLabel6Caption);

    m_webBrowser1 = new BrowserPlace(c, PositionFromTwips(8280, 1320), SizeFromTwips(30, 255));
    m_text5 = text("Text5", 1440, 3840, 6375, 375, c);
    m_text4 = text("Text4", 1440, 3240, 6375, 375, c);
    m_text3 = text("Text3", 1440, 2640, 6375, 375, c);
    m_text2 = text("Text2", 1440, 2040, 6375, 375, c);
    m_frame1 = new wxStaticBox(c, wxID_ANY, kFrame1Caption, PositionFromTwips(240, 240),
                               SizeFromTwips(7815, 975), 0, "Frame1");
    // Command1 and Text1 belong to Frame1 and are placed relative to its outer corner. They
    // stand on the client area over the frame rather than inside the toolkit's static box:
    // GTK gives a static box's children only the area below its caption and clips them to
    // it, and Command1's designed top lies within the caption's band.
    m_command1 =
        new wxButton(c, wxID_ANY, kCommand1Caption, PositionFromTwips(240 + 6480, 240 + 240),
                     SizeFromTwips(975, 450), 0, wxDefaultValidator, "Command1");
    m_text1 = text("Text1", 240 + 240, 240 + 360, 5655, 375, c);
    m_label7 = label("Label7", kLabel7Caption, 5880, 4600, 2415, 255, wxNullFont);
    m_label6 = label("Label6", kLabel6Caption, 3360, 4560, 1095, 255, captionFont);
    m_line5 = line("Line5", 8040, 1680, 8040, 4440);
    m_line4 = line("Line4", 120, 4440, 8040, 4440);
    m_line3 = line("Line3", 480, 1680, 120, 1680);
    m_line2 = line("Line2", 120, 1680, 120, 4440);
    m_line1 = line("Line1", 1320, 1680, 8040, 1680);
    m_label5 = label("Label5", kLabel5Caption, 480, 1560, 735, 255, wxNullFont);
    m_label4 = label("Label4", kLabel4Caption, 240, 3840, 1155, 375, captionFont);
    m_label3 = label("Label3", kLabel3Caption, 240, 3240, 1155, 375, captionFont);
    m_label2 = label("Label2", kLabel2Caption, 240, 2640, 1155, 375, captionFont);
    m_label1 = label("Label1", kLabel1Caption, 240, 2040, 1155, 375, captionFont);
}

void Form1::SetTabOrder() {
    // Creation order runs back to front; Tab goes Text1, Command1, Text2 ... Text5, then the
    // browser control. Frames, labels and lines take no focus.
    m_text1->MoveAfterInTabOrder(m_frame1);
    m_command1->MoveAfterInTabOrder(m_text1);
    m_text2->MoveAfterInTabOrder(m_command1);
    m_text3->MoveAfterInTabOrder(m_text2);
    m_text4->MoveAfterInTabOrder(m_text3);
    m_text5->MoveAfterInTabOrder(m_text4);
    m_webBrowser1->MoveAfterInTabOrder(m_text5);
}

void Form1::SetUpForTheDesktop() {
    // First of all, before anything asks for the client area's accessible objects.
    for (wxWindow* hidden : std::initializer_list<wxWindow*>{m_line1, m_line2, m_line3, m_line4,
                                                             m_line5, m_webBrowser1})
        HideFromScreenReaders(hidden);
    NameForScreenReaders(m_text1, kFrame1Caption, m_frame1);
    const std::pair<wxTextCtrl*, wxStaticText*> rows[] = {
        {m_text2, m_label1}, {m_text3, m_label2}, {m_text4, m_label3}, {m_text5, m_label4}};
    for (const auto& [box, label] : rows) NameForScreenReaders(box, label->GetLabel(), label);
    for (wxTextCtrl* box : {m_text1, m_text2, m_text3, m_text4, m_text5}) {
        KeepFirstLineOnly(box);
        SelectRunOnDoubleClick(box);
    }
    m_busy = std::make_unique<BusyPointer>(this);
}

void Form1::Text2_Change(wxCommandEvent&) {
    // Each setting runs that box's own change handling before the next line.
    ShowLink(m_text3, encoding::ThunderLink(ToU16String(m_text2->GetValue())));
    ShowLink(m_text4, encoding::FlashGetLink(ToU16String(m_text2->GetValue())));
    ShowLink(m_text5, encoding::QqdlLink(ToU16String(m_text2->GetValue())));
}

void Form1::Command1_Click(wxCommandEvent&) { m_share->Navigate(ToU16String(m_text1->GetValue())); }

std::u16string Form1::PageAddress() const { return ToU16String(m_text1->GetValue()); }

void Form1::HandOver(const std::u16string& href) { SetBoxText(m_text2, FromU16String(href)); }

void Form1::Loading(bool loading) { m_busy->Show(loading); }

void Form1::Text1_Change(wxCommandEvent&) {
    // A page address is on its way: the browser gets ready once this keystroke is handled.
    CallAfter([this] { m_share->PageAddressEdited(); });
    SetBoxText(m_text2, wxString());
    SetBoxText(m_text3, wxString());
    SetBoxText(m_text4, wxString());
    SetBoxText(m_text5, wxString());
}

}  // namespace window

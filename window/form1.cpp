#include "window/form1.h"

#include <wx/bitmap.h>
#include <wx/icon.h>
#include <wx/image.h>
#include <wx/mstream.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string_view>
#include <vector>

#include "encoding/link_forms.h"
#include "i18n/messages.h"
#include "window/browser/browser_adapter.h"
#include "window/caption_font.h"
#include "window/desktop.h"
#include "window/form1_layout.h"
#include "window/line_shape.h"
#include "window/loop_timer.h"
#include "window/outside_destroy.h"
#include "window/text_box.h"
#include "window/wx_text_conversion.h"

namespace window {
namespace {

wxString CaptionOf(std::string_view name) { return wxString::FromUTF8(DesignOf(name).caption); }

// The icon, a 32 x 32 PNG in 24-bit colour, built into the program.
constexpr unsigned char kIconPng[] = {
#include "window/tessvarn_icon.inc"
};

// Shows a link in its result box. A box holds a limited number of characters (65,534 in a
// GTK entry, which cuts longer text silently); a link cut short would be a wrong link, so a
// link that the box cannot hold whole leaves the box empty instead.
void ShowLink(wxTextCtrl* box, const std::string& link) {
    const wxString text = AsciiToWx(link);
    SetBoxText(box, text);
    if (box->GetLastPosition() != static_cast<long>(text.length())) SetBoxText(box, wxString());
}

// The place of the browser control. The browser embedded in it is never shown and reaches no
// page, so the place takes no focus, from the keyboard, the mouse or the program: Tab goes from
// the last box back to the first, and no key ever reaches the hidden page.
class BrowserPlace : public wxWindow {
  public:
    BrowserPlace(wxWindow* parent, wxPoint position, wxSize size)
        : wxWindow(parent, wxID_ANY, position, size, wxBORDER_NONE, "WebBrowser1") {}

    bool AcceptsFocus() const override { return false; }
    bool AcceptsFocusFromKeyboard() const override { return false; }
    void SetFocus() override {}
};

// The launcher's 32 px icon, laid on the light grey of a window frame: the window's icon is
// 24-bit colour, without transparency.
wxIcon Icon() {
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler);
    wxMemoryInputStream png(kIconPng, sizeof kIconPng);
    wxImage image(png, wxBITMAP_TYPE_PNG);
    if (image.HasAlpha()) {
        constexpr int kGround = 240;
        unsigned char* rgb = image.GetData();
        const unsigned char* alpha = image.GetAlpha();
        const int pixels = image.GetWidth() * image.GetHeight();
        for (int i = 0; i < pixels; ++i)
            for (int c = 0; c < 3; ++c) {
                unsigned char& v = rgb[3 * i + c];
                v = static_cast<unsigned char>((v * alpha[i] + kGround * (255 - alpha[i]) + 127) /
                                               255);
            }
        image.ClearAlpha();
    }
    wxIcon icon;
    icon.CopyFromBitmap(wxBitmap(image));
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
    m_stuckTimer = std::make_unique<LoopTimer>();
    m_loadTimer = std::make_unique<LoopTimer>();
    m_share = std::make_unique<resolve::ShareWorkflow>(
        *m_browser, static_cast<resolve::ShareClient&>(*this), *m_stuckTimer, *m_loadTimer);
    // 普通下载 takes only what a download manager can fetch: a link that leads to a script, a
    // local file or text with a line break in it would make three links of it.
    m_share->TakeOnlyDownloadAddresses();
    m_command1->Bind(wxEVT_BUTTON, &Form1::Command1_Click, this);
    m_text1->Bind(wxEVT_TEXT_ENTER, &Form1::Text1_Enter, this);
    // Gone from the display without a close: only the page's process needs ending, which
    // would not notice the program's end while it is stuck in a script.
    EndWhenDestroyedFromOutside(this, [this] { m_browser->EndPage(); });

    m_text1->SetFocus();
}

Form1::~Form1() {
    m_share.reset();
    m_stuckTimer.reset();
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
    wxWindow* const c = m_client;
    // A label keeps its designed place and size unless its text needs more room, so that no
    // caption is cut: then it grows, and moves up only as far as it must to stay inside the
    // client area (a 12 pt Chinese font here may need more height than 宋体 does).
    const int clientHeight = SizeFromTwips(kClientWidthTwips, kClientHeightTwips).y;
    wxString captions;
    for (const ControlDesign& row : kForm1Design)
        if (row.captionFont) captions += CaptionOf(row.name);
    const wxFont captionFont = CaptionFont(captions);

    // Back to front, in the designed order.
    for (const ControlDesign& row : kForm1Design) {
        const wxString name(row.name);
        const wxString caption = CaptionOf(row.name);
        // Command1 and Text1 belong to Frame1 and are placed relative to its outer corner.
        // They stand on the client area over the frame rather than inside the toolkit's static
        // box: GTK gives a static box's children only the area below its caption and clips
        // them to it, and Command1's designed top lies within the caption's band.
        const int dx = row.frame ? DesignOf(row.frame).left : 0;
        const int dy = row.frame ? DesignOf(row.frame).top : 0;
        const wxPoint position = PositionFromTwips(row.left + dx, row.top + dy);
        const wxSize size = SizeFromTwips(row.width, row.height);
        switch (row.kind) {
            case ControlKind::kBrowser:
                new BrowserPlace(c, position, size);
                break;
            case ControlKind::kTextBox:
                // Enter in the page address goes to Command1, as in a browser's address bar.
                new wxTextCtrl(c, wxID_ANY, wxString(), position, size,
                               name == "Text1" ? wxTE_PROCESS_ENTER : 0, wxDefaultValidator, name);
                break;
            case ControlKind::kFrame:
                new wxStaticBox(c, wxID_ANY, caption, position, size, 0, name);
                break;
            case ControlKind::kButton:
                new wxButton(c, wxID_ANY, caption, position, size, 0, wxDefaultValidator, name);
                break;
            case ControlKind::kLabel: {
                auto* l = new wxStaticText(c, wxID_ANY, caption, position, size, wxST_NO_AUTORESIZE,
                                           name);
                if (row.captionFont && captionFont.IsOk()) l->SetFont(captionFont);
                const wxSize best = l->GetBestSize();
                const wxSize shown(std::max(size.x, best.x), std::max(size.y, best.y));
                wxPoint at = position;
                if (shown.y > size.y) at.y = std::min(at.y, clientHeight - shown.y);
                l->SetSize(wxRect(at, shown));
                break;
            }
            case ControlKind::kLine:
                new LineShape(c, name, position, PositionFromTwips(row.Right(), row.Bottom()));
                break;
        }
    }
    auto find = [this]<typename T>(std::string_view name, T*& member) {
        member = dynamic_cast<T*>(Control(name));
        wxASSERT_MSG(member, wxString(name.data(), name.size()));
    };
    find("WebBrowser1", m_webBrowser1);
    find("Frame1", m_frame1);
    find("Command1", m_command1);
    find("Text1", m_text1);
    for (std::size_t i = 0; i < kLinkBoxes.size(); ++i) {
        LinkBox& row = m_linkBoxes[i];
        row.role = &kLinkBoxes[i];
        find(row.role->box, row.box);
        find(row.role->label, row.label);
        if (!row.role->kind) m_text2 = row.box;
    }
}

wxWindow* Form1::Control(std::string_view name) const {
    return m_client->FindWindow(wxString(name.data(), name.size()));
}

void Form1::SetTabOrder() {
    // Creation order runs back to front; Tab goes Text1, Command1, Text2 ... Text5 and round.
    // Frames, labels, lines and the browser control take no focus.
    m_text1->MoveAfterInTabOrder(m_frame1);
    m_command1->MoveAfterInTabOrder(m_text1);
    wxWindow* previous = m_command1;
    for (const LinkBox& row : m_linkBoxes) {
        row.box->MoveAfterInTabOrder(previous);
        previous = row.box;
    }
}

void Form1::SetUpForTheDesktop() {
    // First of all, before anything asks for the client area's accessible objects: the lines
    // and the browser's place show nothing to read.
    for (const ControlDesign& row : kForm1Design)
        if (row.kind == ControlKind::kLine || row.kind == ControlKind::kBrowser)
            HideFromScreenReaders(Control(row.name));
    // A box in a frame is named by the frame's caption; a row of the drawn box by its label.
    for (const ControlDesign& row : kForm1Design)
        if (row.kind == ControlKind::kTextBox && row.frame)
            NameForScreenReaders(Control(row.name), CaptionOf(row.frame), Control(row.frame));
    std::vector<wxWindow*> rows;
    for (const LinkBox& row : m_linkBoxes) {
        NameForScreenReaders(row.box, row.label->GetLabel(), row.label);
        rows.insert(rows.end(), {row.label, row.box});
    }
    // Label5 and the lines draw a box around the rows: screen readers find them in a group of
    // that name, as Text1 and Command1 stand in Frame1.
    GroupForScreenReaders(Control(kLinkBoxesCaption), rows);
    for (const ControlDesign& row : kForm1Design) {
        if (row.kind != ControlKind::kTextBox) continue;
        auto* box = static_cast<wxTextCtrl*>(Control(row.name));
        KeepFirstLineOnly(box);
        SelectRunOnDoubleClick(box);
        SelectAfterFocus(box);
    }
    m_busy = std::make_unique<BusyPointer>(this);
}

void Form1::Text2_Change(wxCommandEvent&) {
    // Each setting runs that box's own change handling before the next one.
    for (const LinkBox& row : m_linkBoxes)
        if (row.role->kind)
            ShowLink(row.box,
                     encoding::EncodeLink(*row.role->kind, WxToUtf16(m_text2->GetValue())));
}

void Form1::Command1_Click(wxCommandEvent&) {
    m_share->Navigate(WxToUtf16(m_text1->GetValue()));
    if (const std::string why = m_browser->Problem(); !why.empty()) TellPagesCannotOpen(why);
}

void Form1::TellPagesCannotOpen(const std::string& why) {
    if (m_toldPagesCannotOpen) return;
    m_toldPagesCannotOpen = true;
    std::fprintf(
        stderr, "tessvarn: %s\n",
        i18n::Format(_("share pages cannot be opened on this system: %s"), why.c_str()).c_str());
    ShowWarning(this, wxString::FromUTF8(_("Share pages cannot be opened on this system.")),
                wxString::FromUTF8(i18n::Format(
                    _("The browser that opens them must run each page in a sandbox, and the "
                      "sandbox cannot start here: %s\n\nDirect download addresses are "
                      "converted as before."),
                    why.c_str())));
}

void Form1::TellEngineEnded(const std::string& why) {
    std::fprintf(stderr, "tessvarn: %s\n",
                 i18n::Format(_("the share page did not load: %s"), why.c_str()).c_str());
    ShowWarning(this, wxString::FromUTF8(_("The browser that opens share pages stopped.")),
                wxString::FromUTF8(i18n::Format(
                    _("It ended while it had the page in hand (%s), so the page did not load. "
                      "The next press of 解析 starts it afresh.\n\nDirect download addresses "
                      "are converted as before."),
                    why.c_str())));
}

void Form1::Text1_Enter(wxCommandEvent&) {
    wxCommandEvent click(wxEVT_BUTTON, m_command1->GetId());
    click.SetEventObject(m_command1);
    m_command1->HandleWindowEvent(click);
}

std::u16string Form1::PageAddress() const { return WxToUtf16(m_text1->GetValue()); }

void Form1::HandOver(const std::u16string& href) { SetBoxText(m_text2, Utf16ToWx(href)); }

void Form1::Loading(bool loading) { m_busy->Show(loading); }

void Form1::Finished(const resolve::ShareResult& result) {
    // A newer press has taken this one's place: its own end is what counts.
    if (result.status == resolve::ShareResult::Status::kReplaced) return;
    if (result.engineEnded) TellEngineEnded(result.error);
    // Where 解析 was pressed, from the button or from Enter in Text1, the focus goes on to the
    // result: a screen reader reads Text2's caption and what it holds now, the address found
    // or nothing. Focus elsewhere was put there since, and stays.
    const wxWindow* focus = wxWindow::FindFocus();
    if (focus == m_command1 || focus == m_text1) m_text2->SetFocus();
}

void Form1::Text1_Change(wxCommandEvent&) {
    // A page address is on its way: the browser gets ready once this keystroke is handled.
    CallAfter([this] { m_share->PageAddressEdited(); });
    for (const LinkBox& row : m_linkBoxes) SetBoxText(row.box, wxString());
}

}  // namespace window

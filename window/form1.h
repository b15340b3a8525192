#pragma once

#include <wx/button.h>
#include <wx/frame.h>
#include <wx/panel.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <memory>

#include "window/browser/browser_adapter.h"

namespace window {

class LineShape;

/// Window geometry is designed in twips (1/1440 inch); at 96 dpi 15 twips make one pixel.
inline constexpr int kTwipsPerPixel = 15;

/// Twips as device-independent pixels at 96 dpi, rounded to the nearest pixel. Scale the
/// result for the screen with wxWindow::FromDIP.
constexpr int TwipsToDip(int twips) {
    return (twips + (twips >= 0 ? kTwipsPerPixel / 2 : -(kTwipsPerPixel / 2))) / kTwipsPerPixel;
}

/// The program's only window: the share-page address box and the resolve button in a frame,
/// the normal address and its three manager links in a drawn box, two credit labels, and the
/// place of the browser control just outside the client area. The layout is fixed and the
/// window cannot be resized. Every control carries its design name (wxWindow::GetName), so
/// `FindWindow("Text2")` finds it.
class Form1 : public wxFrame {
  public:
    /// The window's title, exactly.
    static const wxString kTitle;

    /// Creates the window and its controls with empty boxes, the focus in Text1. Shows
    /// nothing, starts nothing; the caller shows it.
    Form1();
    ~Form1() override;

    /// The browser behind WebBrowser1, for those who watch it at work (tests, benchmarks).
    BrowserAdapter& WebBrowser1() { return *m_browser; }

  private:
    void CreateControls();
    void SetTabOrder();

    /// Makes the three manager links of Text2's address, each from Text2's text read afresh:
    /// Text3 the Thunder link, then Text4 the FlashGet link, then Text5 the QQDL link.
    void Text2_Change(wxCommandEvent& event);
    /// Empties Text2, Text3, Text4 and Text5, in that order.
    void Text1_Change(wxCommandEvent& event);
    /// Sends the browser to Text1's text exactly as it stands and returns at once; the
    /// outcome arrives as WebBrowser1_DocumentComplete. Changes nothing when the browser
    /// can't be opened or refuses the address.
    void Command1_Click(wxCommandEvent& event);
    /// Runs when the browser has finished a page (its frames included): takes the share-site
    /// rule for Text1's text at this moment and, when there is one, reads the links of the
    /// top-level document and hands each qualifying link's target to Text2, in document order,
    /// each with its change handling. No rule: the page is not read and nothing changes.
    void WebBrowser1_DocumentComplete();

    wxPoint PositionFromTwips(int left, int top) const;
    wxSize SizeFromTwips(int width, int height) const;

    // The client area; every control below stands on it, Command1 and Text1 over Frame1.
    wxPanel* m_client = nullptr;
    // Where the browser control stands; the browser engine is embedded in it when first used.
    wxPanel* m_webBrowser1 = nullptr;
    wxTextCtrl* m_text5 = nullptr;
    wxTextCtrl* m_text4 = nullptr;
    wxTextCtrl* m_text3 = nullptr;
    wxTextCtrl* m_text2 = nullptr;
    wxStaticBox* m_frame1 = nullptr;
    wxButton* m_command1 = nullptr;
    wxTextCtrl* m_text1 = nullptr;
    wxStaticText* m_label7 = nullptr;
    wxStaticText* m_label6 = nullptr;
    LineShape* m_line5 = nullptr;
    LineShape* m_line4 = nullptr;
    LineShape* m_line3 = nullptr;
    LineShape* m_line2 = nullptr;
    LineShape* m_line1 = nullptr;
    wxStaticText* m_label5 = nullptr;
    wxStaticText* m_label4 = nullptr;
    wxStaticText* m_label3 = nullptr;
    wxStaticText* m_label2 = nullptr;
    wxStaticText* m_label1 = nullptr;
    // The engine behind WebBrowser1; it goes before the controls do.
    std::unique_ptr<BrowserAdapter> m_browser;
};

}  // namespace window

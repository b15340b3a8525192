#pragma once

#include <wx/button.h>
#include <wx/frame.h>
#include <wx/panel.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "resolve/browser.h"
#include "resolve/share_workflow.h"
#include "window/form1_layout.h"

namespace window {

class BusyPointer;

/// Window geometry is designed in twips, 1/1440 of the desktop's logical inch: 15 twips make
/// one pixel at 96 dpi, 12 when the desktop's text is scaled to 125 %.
inline constexpr int kTwipsPerInch = 1440;

/// The program's only window: the share-page address box and the resolve button in a frame,
/// the normal address and its three manager links in a drawn box, two credit labels, and the
/// place of the browser control just outside the client area. The layout is fixed and the
/// window cannot be resized; it is laid out in the desktop's logical inch, so that with the
/// desktop's text scaled the whole window grows with its text. Every control carries its
/// design name (wxWindow::GetName), so `FindWindow("Text2")` finds it. Share pages are
/// resolved by resolve::ShareWorkflow over the browser behind WebBrowser1; the window gives it
/// Text1 and takes Text2 from it.
class Form1 : public wxFrame, private resolve::ShareClient {
  public:
    /// The window's title, exactly.
    static const wxString kTitle;

    /// Makes the browser behind WebBrowser1, given the place it stands in.
    using BrowserFactory = std::function<std::unique_ptr<resolve::Browser>(wxWindow* place)>;

    /// Creates the window and its controls with empty boxes, the focus in Text1, and the
    /// browser behind WebBrowser1 (the system's engine unless `makeBrowser` makes another;
    /// the engine itself is opened only when first used). Shows nothing, starts nothing; the
    /// caller shows it. Tab goes Text1, Command1, Text2 ... Text5 and round (the browser's
    /// place takes no focus); Enter in Text1 presses Command1. The boxes keep the first line of
    /// what is pasted or dropped into them, a double-click selects the whole address or link
    /// under it, and a box given the focus from the keyboard selects its text, as the desktop
    /// asks. Screen readers see each box by its caption, Text2 ... Text5 with their labels in
    /// a group named by Label5, and neither the lines nor the browser.
    explicit Form1(const BrowserFactory& makeBrowser = {});
    ~Form1() override;

  private:
    void CreateControls();
    // The control of the design named `name`, once made.
    wxWindow* Control(std::string_view name) const;
    void SetTabOrder();
    // What wxWidgets leaves to the desktop: screen readers' names, one line per box, selection
    // by double-click, the busy pointer.
    void SetUpForTheDesktop();

    /// Makes the manager links of Text2's address, each from Text2's text read afresh, in the
    /// order of kLinkBoxes: Text3 the Thunder link, then Text4 the FlashGet link, then Text5
    /// the QQDL link.
    void Text2_Change(wxCommandEvent& event);
    /// Empties the boxes of kLinkBoxes, in its order: Text2, Text3, Text4 and Text5. Once the
    /// keystroke is handled, the browser gets ready for the navigation that is likely to
    /// follow.
    void Text1_Change(wxCommandEvent& event);
    /// Sends the browser to Text1's text exactly as it stands and returns at once; the
    /// share workflow resolves the page when its document completes. Changes nothing when
    /// the browser can't be opened or refuses the address; when it can't load pages on this
    /// system at all, the person is told why, once (standard error and a warning). When the
    /// engine ends while it has the press's page in hand, the person is told so, for every
    /// press that it takes.
    void Command1_Click(wxCommandEvent& event);
    /// Enter in Text1: presses Command1, as Enter in a browser's address bar goes there.
    void Text1_Enter(wxCommandEvent& event);

    // What the share workflow reads and sets: Text1's text at the moment it asks, Text2 (with
    // its change handling), the window's busy cue while a page loads, and the focus once the
    // page is done with.
    std::u16string PageAddress() const override;
    void HandOver(const std::u16string& href) override;
    void Loading(bool loading) override;
    void Finished(const resolve::ShareResult& result) override;

    // Tells, the first time only, that share pages can't be opened here and why.
    void TellPagesCannotOpen(const std::string& why);
    // Tells that the browser engine ended while it had the page of a press in hand, on
    // standard error and in a warning that takes the place of one still open: each press it
    // takes is told once. The next press starts a fresh engine.
    void TellEngineEnded(const std::string& why);

    int Pixels(int twips) const;
    wxPoint PositionFromTwips(int left, int top) const;
    wxSize SizeFromTwips(int width, int height) const;

    // Layout pixels per inch of the desktop, read once when the window is made.
    double m_pixelsPerInch;

    // The client area; every control below stands on it, Command1 and Text1 over Frame1.
    wxPanel* m_client = nullptr;
    // Where the browser control stands, taking no focus; the browser engine is embedded in it
    // when first used.
    wxWindow* m_webBrowser1 = nullptr;
    // The share page's address and the button that resolves it, in their frame.
    wxStaticBox* m_frame1 = nullptr;
    wxButton* m_command1 = nullptr;
    wxTextCtrl* m_text1 = nullptr;
    // A row of kLinkBoxes with its controls.
    struct LinkBox {
        const LinkBoxRole* role;
        wxTextCtrl* box;
        wxStaticText* label;
    };
    std::array<LinkBox, kLinkBoxes.size()> m_linkBoxes{};
    // The normal download address: the box of the row without a kind of link.
    wxTextCtrl* m_text2 = nullptr;
    // The busy pointer while a page loads, which outlasts the workflow that tells it.
    std::unique_ptr<BusyPointer> m_busy;
    // The browser behind WebBrowser1 and the workflow that drives it; all go before the
    // controls do, the workflow first.
    std::unique_ptr<resolve::Browser> m_browser;
    std::unique_ptr<resolve::Timer> m_stuckTimer;
    std::unique_ptr<resolve::Timer> m_loadTimer;
    std::unique_ptr<resolve::ShareWorkflow> m_share;
    bool m_toldPagesCannotOpen = false;
};

}  // namespace window

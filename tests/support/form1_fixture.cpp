/*
 * Drives a Form1 through a test: shows it, puts an address into Text1, presses Command1 and waits
 * for the page that follows. PressWith starts the work and PageResolved waits for it against a
 * count of completed pages; ResolveWith joins the two. Form1Test makes a window for each test
 * around the browser that its factory returns.
 */
#include "form1_fixture.h"

#include <wx/textctrl.h>
#include <wx/uiaction.h>

#include <memory>

#include "browser_doubles.h"
#include "encoding/link_forms.h"
#include "encoding/text_conversion.h"
#include "window/browser/browser_adapter.h"

namespace tessvarn_test {

// Each list begins with the first stop after Text1 and ends on Text1, so rounds join without a
// gap: two rounds give 12 names, none an empty list.
std::vector<std::string> TabRounds(int rounds, bool backward) {
    const std::vector<std::string> forward = {"Command1", "Text2", "Text3",
                                              "Text4",    "Text5", "Text1"};
    const std::vector<std::string> back = {"Text5", "Text4", "Text3", "Text2", "Command1", "Text1"};
    std::vector<std::string> all;
    for (int i = 0; i < rounds; ++i)
        all.insert(all.end(), (backward ? back : forward).begin(),
                   (backward ? back : forward).end());
    return all;
}

bool ShowWithKeyboard(wxWindow* form) {
    form->Move(0, 0);
    form->Show();
    form->Raise();
    if (!RunUntil([&] { return form->IsShownOnScreen(); }, 5s)) return false;
    // Two pixels in from the corner is already over the window; the short run afterwards lets the
    // focus change arrive.
    wxUIActionSimulator().MouseMove(form->GetScreenRect().GetTopLeft() + wxPoint(2, 2));
    RunFor(100ms);
    return true;
}

std::vector<std::string> BoxTexts(wxWindow* form) {
    std::vector<std::string> values;
    for (const char* name : {"Text1", "Text2", "Text3", "Text4", "Text5"})
        values.push_back(U8(Find<wxTextCtrl>(form, name)->GetValue()));
    return values;
}

std::vector<std::string> ResolvedBoxes(const std::string& address, const std::string& normal) {
    const std::u16string units = encoding::Utf8ToUtf16(normal).value();
    return {address, normal, encoding::ThunderLink(units), encoding::FlashGetLink(units),
            encoding::QqdlLink(units)};
}

void Focus(wxWindow* box) {
    box->SetFocus();
    // A failed ASSERT_ returns from this function only; the calling test goes on unless it checks
    // for the failure.
    ASSERT_TRUE(RunUntil([&] { return wxWindow::FindFocus() == box; }));
}

window::Form1* MakeWatchedForm1(ObservedBrowser*& observed) {
    // The lambda holds a reference to the caller's pointer and fills it when it is called. The
    // window gets the ownership, so `observed` is borrowed and ends with the browser.
    return new window::Form1([&observed](wxWindow* place) {
        auto browser =
            std::make_unique<ObservedBrowser>(std::make_unique<window::BrowserAdapter>(place));
        observed = browser.get();
        return browser;
    });
}

void PressWith(window::Form1* form, const std::string& address) {
    dynamic_cast<wxTextCtrl*>(form->FindWindow("Text1"))->SetValue(wxString::FromUTF8(address));
    Click(form, "Command1");
}

bool PageResolved(ObservedBrowser* browser, int completedBefore) {
    // A page of ten thousand links takes seconds on a busy machine; a page that never comes
    // fails the test at the minute.
    return RunUntil(
        [&] { return browser->documentsCompleted > completedBefore && browser->Idle(); }, 60s);
}

bool ResolveWith(window::Form1* form, ObservedBrowser* browser, const std::string& address) {
    // Counted before the press, so that a page completed during the press still counts: from 3,
    // the wait ends at 4.
    const int before = browser->documentsCompleted;
    PressWith(form, address);
    return PageResolved(browser, before);
}

void Form1Test::SetUp() {
    if (!m_makeBrowser) {
        m_makeBrowser = [this](wxWindow*) {
            auto browser = std::make_unique<ScriptedBrowser>();
            m_scripted = browser.get();
            return browser;
        };
    }
    m_form = new window::Form1(m_makeBrowser);
    ASSERT_TRUE(ShowWithKeyboard(m_form));
}

void Form1Test::TearDown() {
    // Destroy leaves the deletion of a top-level window to the event loop, which therefore runs a
    // little before the next test.
    if (m_form) m_form->Destroy();
    m_form = nullptr;
    RunFor(20ms);
}

wxWindow* Form1Test::Control(const char* name) const {
    return m_form->FindWindow(wxString::FromUTF8(name));
}

}  // namespace tessvarn_test

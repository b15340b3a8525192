// Where the keyboard focus goes: Tab and Shift+Tab walk the boxes and the button, always in the
// same order and round; Enter in Text1 presses the button; labels, lines, the frame and the
// browser's place take no focus, not even from the mouse. The same after resolving real pages
// is in tests/browser.
#include <wx/app.h>
#include <wx/button.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>

#include <string>
#include <vector>

#include "desktop_probe.h"
#include "form1_fixture.h"
#include "window/line_shape.h"
#include "window/wx_text_conversion.h"

namespace tessvarn_test {
namespace {

using FocusTest = Form1Test;

TEST_F(FocusTest, TabWalksTheControlsInOrderAndRound) {
    ASSERT_EQ(FocusedName(m_form), "Text1");
    EXPECT_EQ(TabThrough(m_form, 12), TabRounds(2));
    EXPECT_EQ(TabThrough(m_form, 12, true), TabRounds(2, true));
}

// The browser's place is no stop: it shows nothing and reaches no page. Asked for the focus
// by the program, it leaves the focus where it was.
TEST_F(FocusTest, TheBrowsersPlaceTakesNoFocus) {
    wxWindow* place = Control("WebBrowser1");
    ASSERT_NE(place, nullptr);
    EXPECT_FALSE(place->AcceptsFocus());
    EXPECT_FALSE(place->AcceptsFocusFromKeyboard());
    Focus(Control("Text5"));
    place->SetFocus();
    RunFor(100ms);
    EXPECT_EQ(FocusedName(m_form), "Text5");
    EXPECT_EQ(TabThrough(m_form, 1), std::vector<std::string>{"Text1"}) << "Tab from the last box";
}

// Enter in Text1 presses Command1, as in a browser's address bar: Enter or the keypad's Enter,
// once each, sending the browser to Text1's text as it stands; the focus stays until the page
// is done with. (Enter elsewhere: BoxesTest.)
TEST_F(FocusTest, EnterInText1PressesCommand1) {
    int clicks = 0;
    Control("Command1")->Bind(wxEVT_BUTTON, [&](wxCommandEvent& event) {
        ++clicks;
        event.Skip();
    });
    auto* text1 = Find<wxTextCtrl>(m_form, "Text1");
    wxUIActionSimulator sim;
    for (int key : {int(WXK_RETURN), int(WXK_NUMPAD_ENTER)}) {
        SCOPED_TRACE(key);
        clicks = 0;
        m_scripted->navigations.clear();
        text1->SetValue(" http://s/?baidu&k=" + std::to_string(key));
        Focus(text1);
        sim.Char(key);
        RunFor(100ms);
        EXPECT_EQ(clicks, 1);
        EXPECT_EQ(m_scripted->navigations,
                  std::vector<std::u16string>{window::WxToUtf16(text1->GetValue())});
        EXPECT_EQ(FocusedName(m_form), "Text1");
    }
}

// A click on a label, a line or the frame leaves the focus where it was.
TEST_F(FocusTest, LabelsLinesAndTheFrameTakeNoFocus) {
    Find<wxTextCtrl>(m_form, "Text2")->SetFocus();
    ASSERT_TRUE(RunUntil([&] { return FocusedName(m_form) == "Text2"; }));
    wxUIActionSimulator sim;
    for (const char* name : {"Label1", "Label2", "Label3", "Label4", "Label5", "Label6", "Label7",
                             "Frame1", "Line1", "Line2", "Line3", "Line4", "Line5"}) {
        SCOPED_TRACE(name);
        wxWindow* w = Control(name);
        ASSERT_NE(w, nullptr);
        EXPECT_FALSE(w->AcceptsFocusFromKeyboard());
        // A line is one pixel wide: its middle; the frame: its caption.
        wxPoint at = MiddleOf(w);
        if (auto* line = dynamic_cast<window::LineShape*>(w))
            at = w->GetParent()->ClientToScreen((line->From() + line->To()) / 2);
        if (name == std::string("Frame1")) at = w->GetScreenPosition() + wxPoint(20, 5);
        sim.MouseMove(at);
        sim.MouseClick();
        RunFor(50ms);
        EXPECT_EQ(FocusedName(m_form), "Text2");
    }
}

// Each run of the program walks the same round, however its windows come to be ordered.
const bool g_tabRound = RegisterChild("tab-round", [](const std::vector<std::string>&) {
    auto* form = new window::Form1();
    wxTheApp->CallAfter([form] {
        if (!ShowWithKeyboard(form)) ChildFailed("not shown");
        if (FocusedName(form) != "Text1") ChildFailed("the focus starts in " + FocusedName(form));
        if (const auto walked = TabThrough(form, 12); walked != TabRounds(2))
            ChildFailed("Tab went " + Joined(walked));
        form->Close();
    });
    return true;
});

TEST(FocusRuns, EveryRunWalksTheSameRound) {
    for (int run = 1; run <= 20; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        EXPECT_EQ(RunChild("tab-round", {}).failure, "");
    }
}

}  // namespace
}  // namespace tessvarn_test

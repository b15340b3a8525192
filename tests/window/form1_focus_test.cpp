// Where the keyboard focus goes: Tab and Shift+Tab walk the boxes, the button and the browser
// control, always in the same order and round; the browser control is one stop where keys do
// nothing; labels, lines and the frame take no focus, not even from the mouse. The same after
// resolving real pages is in tests/browser.
#include <wx/app.h>
#include <wx/button.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>

#include <string>
#include <vector>

#include "desktop_probe.h"
#include "form1_fixture.h"
#include "window/line_shape.h"

namespace tessvarn_test {
namespace {

using FocusTest = Form1Test;

TEST_F(FocusTest, TabWalksTheControlsInOrderAndRound) {
    ASSERT_EQ(FocusedName(m_form), "Text1");
    EXPECT_EQ(TabThrough(m_form, 14), TabRounds(2));
    EXPECT_EQ(TabThrough(m_form, 14, true), TabRounds(2, true));
}

// Enter and Space at the browser control press nothing, send the browser nowhere and leave
// the focus there.
TEST_F(FocusTest, KeysAtTheBrowserControlDoNothing) {
    int clicks = 0;
    Control("Command1")->Bind(wxEVT_BUTTON, [&](wxCommandEvent& event) {
        ++clicks;
        event.Skip();
    });
    Find<wxTextCtrl>(m_form, "Text1")->SetValue("http://s/?baidu");
    ASSERT_EQ(TabThrough(m_form, 6).back(), "WebBrowser1");
    wxUIActionSimulator sim;
    for (int key : {WXK_RETURN, WXK_SPACE, WXK_NUMPAD_ENTER}) {
        SCOPED_TRACE(key);
        sim.Char(key);
        RunFor(100ms);
        EXPECT_EQ(FocusedName(m_form), "WebBrowser1");
    }
    EXPECT_EQ(clicks, 0);
    EXPECT_TRUE(m_scripted->navigations.empty());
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
        if (const auto walked = TabThrough(form, 14); walked != TabRounds(2))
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

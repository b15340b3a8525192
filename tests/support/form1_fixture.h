#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "browser_doubles.h"
#include "gui_test.h"
#include "window/form1.h"

namespace tessvarn_test {

/// Where Tab takes the focus from Text1, `rounds` times round: Command1, Text2 ... Text5,
/// Text1; with `backward` (Shift+Tab) the other way round.
std::vector<std::string> TabRounds(int rounds, bool backward = false);

/// Shows `form` at the screen's top left corner and gives it the keyboard, as a window manager
/// would (without one the X server gives it to the window under the pointer); true once it is
/// shown.
bool ShowWithKeyboard(wxWindow* form);

/// What the boxes Text1 to Text5 below `form` hold, in that order, as UTF-8.
std::vector<std::string> BoxTexts(wxWindow* form);

/// The boxes of a window whose Text1 holds `address` once the UTF-8 address `normal` has been
/// handed to Text2: Text1, Text2 and the three links of `normal`, as BoxTexts gives them.
std::vector<std::string> ResolvedBoxes(const std::string& address, const std::string& normal);

/// Gives `box` the keyboard focus and waits until it has it (fails the test when it does not).
void Focus(wxWindow* box);

/// A Form1 on the real engine, watched through `observed` (set once the window has made its
/// browser; `observed` must outlive the window).
window::Form1* MakeWatchedForm1(ObservedBrowser*& observed);

/// Puts `address` into `form`'s Text1 as a paste does and presses Command1.
void PressWith(window::Form1* form, const std::string& address);

/// Waits until `browser` (a form's watched browser) has completed a page beyond the
/// `completedBefore`th and its links, if asked for, have been read; false after 60 s.
bool PageResolved(ObservedBrowser* browser, int completedBefore);

/// PressWith, then PageResolved.
bool ResolveWith(window::Form1* form, ObservedBrowser* browser, const std::string& address);

/// A shown Form1 with the pointer over it, so that the X server gives it the keyboard, and the
/// focus where the window put it at start. Its browser is the one `m_makeBrowser` makes (set it
/// in the test's constructor), by default a ScriptedBrowser, m_scripted once the window is made:
/// window tests need no engine (tests/browser has those that do).
class Form1Test : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    wxWindow* Control(const char* name) const;

    window::Form1::BrowserFactory m_makeBrowser;
    window::Form1* m_form = nullptr;
    ScriptedBrowser* m_scripted = nullptr;
};

}  // namespace tessvarn_test

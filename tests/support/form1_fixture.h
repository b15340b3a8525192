#pragma once

#include <gtest/gtest.h>

#include "gui_test.h"
#include "window/form1.h"

namespace tessvarn_test {

/// A shown Form1 with the pointer over it, so that the X server gives it the keyboard, and the
/// focus where the window put it at start. Its browser is the one `m_makeBrowser` makes (set it
/// in the test's constructor), by default a ScriptedBrowser that nobody scripts: window tests
/// need no engine (tests/browser has those that do).
class Form1Test : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    wxWindow* Control(const char* name) const;

    window::Form1::BrowserFactory m_makeBrowser;
    window::Form1* m_form = nullptr;
};

}  // namespace tessvarn_test

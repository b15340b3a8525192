#include "form1_fixture.h"

#include <wx/uiaction.h>

#include "browser_doubles.h"

namespace tessvarn_test {

void Form1Test::SetUp() {
    if (!m_makeBrowser) {
        m_makeBrowser = [](wxWindow*) { return std::make_unique<ScriptedBrowser>(); };
    }
    m_form = new window::Form1(m_makeBrowser);
    m_form->Move(0, 0);
    m_form->Show();
    m_form->Raise();
    ASSERT_TRUE(RunUntil([&] { return m_form->IsShownOnScreen(); }, 5s));
    // Without a window manager the X server gives the keyboard to the window under the pointer.
    wxUIActionSimulator sim;
    sim.MouseMove(m_form->GetScreenRect().GetTopLeft() + wxPoint(2, 2));
    RunFor(100ms);
}

void Form1Test::TearDown() {
    if (m_form) m_form->Destroy();
    m_form = nullptr;
    RunFor(20ms);
}

wxWindow* Form1Test::Control(const char* name) const {
    return m_form->FindWindow(wxString::FromUTF8(name));
}

}  // namespace tessvarn_test

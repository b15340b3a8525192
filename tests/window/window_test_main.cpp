// Test entry for the window tests: lists the tests without a display (test discovery at build
// time), and otherwise starts wxWidgets with an active event loop before running them.
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/image.h>
#include <wx/uiaction.h>

#include <chrono>
#include <thread>

#include "window_test_support.h"

namespace window_test {

void Pump(int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    do {
        wxTheApp->Yield(true);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    } while (std::chrono::steady_clock::now() < end);
}

bool WaitFor(const std::function<bool()>& done, int timeout_ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end) return false;
        Pump(5);
    }
    return true;
}

void Form1Test::SetUp() {
    m_form = new window::Form1();
    m_form->Move(0, 0);
    m_form->Show();
    m_form->Raise();
    ASSERT_TRUE(WaitFor([&] { return m_form->IsShownOnScreen(); }));
    // Without a window manager the X server gives the keyboard to the window under the pointer.
    wxUIActionSimulator sim;
    sim.MouseMove(m_form->GetScreenRect().GetTopLeft() + wxPoint(2, 2));
    Pump(100);
}

void Form1Test::TearDown() {
    if (m_form) m_form->Destroy();
    m_form = nullptr;
    Pump(20);
}

wxWindow* Form1Test::Control(const char* name) const {
    return m_form->FindWindow(wxString::FromUTF8(name));
}

}  // namespace window_test

namespace {

class TestApp : public wxApp {
  public:
    bool OnInit() override { return true; }
};

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();

    wxApp::SetInstance(new TestApp);
    if (!wxEntryStart(argc, argv) || !wxTheApp->CallOnInit()) {
        fprintf(stderr, "window tests: wxWidgets could not start (is there an X display?)\n");
        return 1;
    }
    wxInitAllImageHandlers();
    int result = 0;
    {
        wxEventLoop loop;
        wxEventLoopActivator activate(&loop);
        result = RUN_ALL_TESTS();
    }
    wxEntryCleanup();
    return result;
}

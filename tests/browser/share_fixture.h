#pragma once

// What the end-to-end share tests on the real engine share: Form1 on the real engine watched
// through an ObservedBrowser, a fixture that resolves pages as a person does, and the pieces
// of child runs that close the window at chosen moments.

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/textctrl.h>
#include <wx/timer.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "browser_doubles.h"
#include "form1_fixture.h"
#include "gui_test.h"
#include "test_server.h"
#include "window/browser/browser_adapter.h"
#include "window/form1.h"

namespace share_test {

using tessvarn_test::ChildFailed;
using tessvarn_test::ObservedBrowser;
using tessvarn_test::RunFor;
using tessvarn_test::RunUntil;
using tessvarn_test::U8;
using namespace std::chrono_literals;

inline wxTextCtrl* Box(wxWindow* form, const char* name) {
    return dynamic_cast<wxTextCtrl*>(form->FindWindow(name));
}

inline void Press(wxWindow* form) { tessvarn_test::Click(form, "Command1"); }

using tessvarn_test::MakeWatchedForm1;
using tessvarn_test::ResolvedBoxes;

class ShareTest : public ::testing::Test {
  protected:
    void SetUp() override {
        m_form = MakeWatchedForm1(m_browser);
        m_form->Show();
        for (int i = 1; i <= 5; ++i) {
            m_text[i] = Box(m_form, ("Text" + std::to_string(i)).c_str());
            ASSERT_NE(m_text[i], nullptr);
        }
        // Every value Text2 takes, as its change handling sees it.
        m_text[2]->Bind(wxEVT_TEXT, [this](wxCommandEvent& event) {
            m_text2History.push_back(U8(event.GetString()));
            event.Skip();
        });
    }
    void TearDown() override {
        m_form->Destroy();
        RunFor(50ms);
    }

    // Puts `address` into Text1 as a paste does, presses Command1 and waits until the page
    // has completed and its scan, if any, is over.
    void Resolve(const std::string& address) {
        m_text[1]->SetValue(wxString::FromUTF8(address));
        m_text2History.clear();
        const int before = m_browser->documentsCompleted;
        Press(m_form);
        ASSERT_TRUE(tessvarn_test::PageResolved(m_browser, before)) << address;
    }

    std::vector<std::string> Boxes() const { return tessvarn_test::BoxTexts(m_form); }

    tessvarn_test::TestServer m_server;
    window::Form1* m_form = nullptr;
    ObservedBrowser* m_browser = nullptr;
    wxTextCtrl* m_text[6] = {};
    std::vector<std::string> m_text2History;
};

inline window::Form1* StartResolving(const std::vector<std::string>& args,
                                     ObservedBrowser*& observed) {
    window::Form1* form = MakeWatchedForm1(observed);
    form->Show();
    Box(form, "Text1")->SetValue(wxString::FromUTF8(args.at(0)));
    Press(form);
    return form;
}

// A timer of `form`'s that calls `fire` each time it goes off, and is deleted with the window,
// after its last event (a timer can't delete itself inside its own handler). Not started.
inline wxTimer* TimerOf(window::Form1* form, std::function<void(wxTimer&)> fire) {
    auto* timer = new wxTimer();
    timer->Bind(wxEVT_TIMER, [timer, fire = std::move(fire)](wxTimerEvent&) { fire(*timer); });
    form->Bind(wxEVT_DESTROY, [form, timer](wxWindowDestroyEvent& event) {
        event.Skip();
        if (event.GetEventObject() == form) delete timer;
    });
    return timer;
}

// Closes `form` as its close box does, and fails the child if the program has not ended a
// few seconds later (an engine process stuck in a script can hold up the exit).
inline void Close(window::Form1* form) {
    tessvarn_test::ChildEndsWithin(5s, "still running 5 s after its window was closed");
    form->Close();
}

// Closes `form` as above, from the event loop, as soon as it is next idle.
inline void CloseSoon(window::Form1* form) {
    wxTheApp->CallAfter([form] { Close(form); });
}

// A share page that allocates 128 MiB every 20 ms for as long as it runs, and keeps loading
// (its image never comes): serve it with "/never.png" as a resource that never arrives.
inline constexpr const char* kMemoryEaterPage =
    R"(<!doctype html><meta charset=utf-8><a href="/first">下载</a>
<script>
const kept = [];
setInterval(() => {
  for (let i = 0; i < 16; ++i) kept.push(new Float64Array(1 << 20).fill(i));
}, 20);
</script><img src="/never.png">)";

// The watched browser of the one window of a child run.
inline ObservedBrowser* g_observed = nullptr;

}  // namespace share_test

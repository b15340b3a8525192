// The busy pointer on the real engine: from the press until the page has loaded or failed, the
// progress pointer stands over the window.

#include <gtest/gtest.h>
#include <wx/textctrl.h>

#include <string>

#include "desktop_probe.h"
#include "form1_fixture.h"
#include "gui_test.h"
#include "test_server.h"
#include "window/form1.h"

namespace tessvarn_test {
namespace {

class BusyPointerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        m_server.SlowPage("/slow", R"(<a href="/x">下载</a>)", 1500ms);
        m_form = MakeWatchedForm1(m_browser);
        ASSERT_TRUE(ShowWithKeyboard(m_form));
    }
    void TearDown() override {
        m_form->Destroy();
        RunFor(50ms);
    }

    void Press(const std::string& address) { PressWith(m_form, address); }
    // The pointers over a box and over the button.
    GdkCursor* OverBox() { return ShownPointerAt(MiddleOf(m_form->FindWindow("Text2"))); }
    GdkCursor* OverButton() { return ShownPointerAt(MiddleOf(m_form->FindWindow("Command1"))); }

    TestServer m_server;
    window::Form1* m_form = nullptr;
    ObservedBrowser* m_browser = nullptr;
};

TEST_F(BusyPointerTest, FromThePressUntilThePageHasLoaded) {
    Press(m_server.Url("/slow?baidu"));
    EXPECT_EQ(OverBox(), NamedPointer("progress"));
    RunFor(500ms);
    EXPECT_EQ(OverButton(), NamedPointer("progress"));
    ASSERT_TRUE(RunUntil([&] { return m_browser->documentsCompleted == 1; }));
    EXPECT_EQ(OverBox(), NamedPointer("text"));
    EXPECT_EQ(OverButton(), nullptr);
}

TEST_F(BusyPointerTest, UntilTheLoadFails) {
    std::string address;
    {
        TestServer gone;  // nothing listens at its port once it has gone
        address = gone.Url("/nothing?baidu");
    }
    Press(address);
    EXPECT_EQ(OverBox(), NamedPointer("progress"));
    ASSERT_TRUE(RunUntil([&] { return OverBox() == NamedPointer("text"); }, 20s));
    EXPECT_EQ(OverButton(), nullptr);
    EXPECT_EQ(m_browser->documentsCompleted, 0);
}

// A newer press while a page loads replaces that load: the pointer stays until the newer page
// has loaded.
TEST_F(BusyPointerTest, ThroughANewerPressUntilItsPageHasLoaded) {
    m_server.SlowPage("/slower", R"(<a href="/y">下载</a>)", 2500ms);
    Press(m_server.Url("/slower?baidu"));
    ASSERT_TRUE(RunUntil([&] { return m_server.Hits("/slower") == 1; }, 60s));
    RunFor(200ms);
    Press(m_server.Url("/slow?baidu"));
    RunFor(700ms);
    EXPECT_EQ(OverBox(), NamedPointer("progress")) << "the replaced load ended the cue";
    ASSERT_TRUE(RunUntil([&] { return m_browser->documentsCompleted == 1; }));
    EXPECT_EQ(OverBox(), NamedPointer("text"));
}

}  // namespace
}  // namespace tessvarn_test

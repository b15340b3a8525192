// The hidden page on the real engine stays out of the person's way: after any number of
// resolutions Tab walks the same round as before, never onto the browser control, keys
// pressed in the boxes reach no page, and screen readers see nothing of the page. The page served
// here does its best to take the focus: it has an autofocus field, focuses its links and its
// window all the time, and tells the server of every key it gets.

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <wx/app.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>

#include <memory>
#include <string>
#include <vector>

#include "browser_doubles.h"
#include "desktop_probe.h"
#include "form1_fixture.h"
#include "gui_test.h"
#include "test_server.h"
#include "window/form1.h"

namespace tessvarn_test {
namespace {

constexpr const char* kGreedyPage = R"html(<!doctype html><meta charset=utf-8><body>
<input id=field autofocus> <a id=first href="/followed?1">下载</a> <a href="/followed?2">more</a>
<button onclick="fetch('/pressed')">press</button> <input id=second>
<script>
for (const type of ["keydown", "keypress"])
  document.addEventListener(type, (e) => fetch("/key?" + encodeURIComponent(e.key)), true);
const grab = () => { window.focus(); document.getElementById("first").focus(); };
grab();
setInterval(grab, 20);
</script>)html";

// Everything the page would ask for if a key reached it.
int PageHits(TestServer& server) {
    return server.Hits("/key") + server.Hits("/followed") + server.Hits("/pressed");
}

// The widgets below the browser control: the engine's view and what it holds.
std::vector<GtkWidget*> BrowserWidgets(wxWindow* form) {
    std::vector<GtkWidget*> found;
    std::vector<GtkWidget*> open = {form->FindWindow("WebBrowser1")->GetHandle()};
    while (!open.empty()) {
        GtkWidget* widget = open.back();
        open.pop_back();
        found.push_back(widget);
        if (!GTK_IS_CONTAINER(widget)) continue;
        GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
        for (GList* c = children; c; c = c->next) open.push_back(GTK_WIDGET(c->data));
        g_list_free(children);
    }
    return found;
}

class HiddenPageTest : public ::testing::Test {
  protected:
    void SetUp() override {
        m_server.Page("/greedy", kGreedyPage);
        m_form = MakeWatchedForm1(m_browser);
        ASSERT_TRUE(ShowWithKeyboard(m_form));
    }
    void TearDown() override {
        m_form->Destroy();
        RunFor(50ms);
    }

    void ResolveGreedyPage() {
        ASSERT_TRUE(ResolveWith(m_form, m_browser, m_server.Url("/greedy?baidu")));
        // Give the page's focus grabs time to try.
        RunFor(200ms);
        dynamic_cast<wxTextCtrl*>(m_form->FindWindow("Text1"))->SetFocus();
        ASSERT_TRUE(RunUntil([&] { return FocusedName(m_form) == "Text1"; }, 2s))
            << "the focus is in " << FocusedName(m_form);
    }

    TestServer m_server;
    window::Form1* m_form = nullptr;
    ObservedBrowser* m_browser = nullptr;
};

TEST_F(HiddenPageTest, TabWalksTheSameRoundAfterEachResolution) {
    EXPECT_EQ(TabThrough(m_form, 6), TabRounds(1)) << "before any";
    for (int resolution = 1; resolution <= 3; ++resolution) {
        SCOPED_TRACE("after resolution " + std::to_string(resolution));
        ResolveGreedyPage();
        EXPECT_EQ(TabThrough(m_form, 12), TabRounds(2));
        EXPECT_EQ(TabThrough(m_form, 12, true), TabRounds(2, true));
    }
    EXPECT_EQ(PageHits(m_server), 0);
}

// The page asks for the focus again and again; it never gets it from the window.
TEST_F(HiddenPageTest, ThePageNeverTakesTheFocus) {
    ResolveGreedyPage();
    for (int i = 0; i < 20; ++i) {
        RunFor(25ms);
        EXPECT_EQ(FocusedName(m_form), "Text1");
    }
    // What is typed goes into Text1, none of it to the page.
    auto* text1 = dynamic_cast<wxTextCtrl*>(m_form->FindWindow("Text1"));
    wxUIActionSimulator sim;
    sim.Char(WXK_END);
    sim.Text("typed");
    ASSERT_TRUE(RunUntil([&] { return text1->GetValue().EndsWith("typed"); }));
    RunFor(200ms);
    EXPECT_EQ(U8(text1->GetValue()), m_server.Url("/greedy?baidu") + "typed");
    EXPECT_EQ(PageHits(m_server), 0);
}

// The engine's view is not in the window at all, nor its libraries in the window's process:
// the page lives in the engine's own process, on a display of its own.
TEST_F(HiddenPageTest, TheWindowHoldsNoViewOfTheEngine) {
    ResolveGreedyPage();
    for (GtkWidget* widget : BrowserWidgets(m_form))
        EXPECT_FALSE(g_type_from_name("WebKitWebView") &&
                     g_type_is_a(G_OBJECT_TYPE(widget), g_type_from_name("WebKitWebView")));
    EXPECT_FALSE(tessvarn_test::EngineMapped());
    EXPECT_EQ(FocusedName(m_form), "Text1");
}

// Enter, Space and letters in the last box, the stop before Tab goes round,
// follow no link, press no button of the page and reach none of its fields; Tab goes on to
// Text1.
TEST_F(HiddenPageTest, KeysInTheLastBoxReachNoPage) {
    ResolveGreedyPage();
    ASSERT_EQ(TabThrough(m_form, 5).back(), "Text5");
    const int documents = m_browser->documentsCompleted;
    wxUIActionSimulator sim;
    for (int key :
         {int(WXK_RETURN), int(WXK_SPACE), int(WXK_NUMPAD_ENTER), int('a'), int(WXK_DOWN)}) {
        SCOPED_TRACE(key);
        sim.Char(key);
        RunFor(100ms);
        EXPECT_EQ(FocusedName(m_form), "Text5");
    }
    EXPECT_EQ(TabThrough(m_form, 1).back(), "Text1");
    RunFor(500ms);
    EXPECT_EQ(PageHits(m_server), 0);
    EXPECT_EQ(m_browser->documentsCompleted, documents) << "the browser went somewhere";
}

// A screen reader finds neither the engine's view nor anything of the page.
TEST_F(HiddenPageTest, ScreenReadersSeeNothingOfThePage) {
    ResolveGreedyPage();
    const std::vector<AccessibleNode> tree = AccessibleTree(m_form);
    ASSERT_TRUE(Holds(tree, AccessibleOf(m_form->FindWindow("Text2")))) << "no tree at all";
    for (GtkWidget* widget : BrowserWidgets(m_form)) {
        SCOPED_TRACE(G_OBJECT_TYPE_NAME(widget));
        EXPECT_FALSE(Holds(tree, gtk_widget_get_accessible(widget)));
    }
    for (const AccessibleNode& node : tree) {
        const AtkRole role = atk_object_get_role(node.object);
        EXPECT_NE(role, ATK_ROLE_DOCUMENT_WEB) << NameOf(node.object);
        EXPECT_NE(role, ATK_ROLE_LINK) << NameOf(node.object);
        EXPECT_NE(NameOf(node.object), "下载");
    }
}

// Each run of the program, however many pages it resolves, walks the same round; args: the
// page's address, how many times to resolve it.
const bool g_tabRoundAfterResolving =
    RegisterChild("tab-round-after-resolving", [](const std::vector<std::string>& args) {
        // The window's browser, as the window makes it; it lives as long as the window.
        static ObservedBrowser* observed = nullptr;
        window::Form1* form = MakeWatchedForm1(observed);
        const std::string address = args.at(0);
        const int resolutions = std::stoi(args.at(1));
        wxTheApp->CallAfter([form, address, resolutions] {
            if (!ShowWithKeyboard(form)) ChildFailed("not shown");
            if (const auto walked = TabThrough(form, 6); walked != TabRounds(1))
                ChildFailed("before resolving, Tab went " + Joined(walked));
            for (int i = 1; i <= resolutions; ++i) {
                if (!ResolveWith(form, observed, address)) ChildFailed("the page did not resolve");
                RunFor(100ms);
                // 解析 was pressed from Text1: the focus has gone on to the result.
                if (FocusedName(form) != "Text2")
                    ChildFailed("after resolving, the focus is in " + FocusedName(form));
                form->FindWindow("Text1")->SetFocus();
                RunUntil([form] { return FocusedName(form) == "Text1"; }, 2s);
                if (const auto walked = TabThrough(form, 6); walked != TabRounds(1))
                    ChildFailed("after " + std::to_string(i) + " resolutions, Tab went " +
                                Joined(walked));
            }
            form->Close();
        });
        return true;
    });

TEST(HiddenPageRuns, EveryRunWalksTheSameRoundBeforeAndAfterResolving) {
    TestServer server;
    server.Page("/greedy", kGreedyPage);
    for (int run = 1; run <= 20; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        const std::string resolutions = std::to_string(1 + run % 3);
        EXPECT_EQ(
            RunChild("tab-round-after-resolving", {server.Url("/greedy?baidu"), resolutions}, 60s)
                .failure,
            "");
    }
    EXPECT_EQ(PageHits(server), 0);
}

}  // namespace
}  // namespace tessvarn_test

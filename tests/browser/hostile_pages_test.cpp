// Pages that fight back, on the real engine: the browser is hidden, so nobody can see or stop
// what a page does. A script that never returns, a page that eats memory, a flood of links
// that qualify, closing the window while a page is stuck, and the window destroyed by another
// program.
#include <unistd.h>

#include "engine/module/webkit_module_abi.h"
#include "sanitizer.h"
#include "share_fixture.h"

// Last: Xlib's macros (None, Bool, ...) clash with names in the headers above.
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

namespace share_test {
namespace {

// A page whose script never returns while it loads: the document never completes.
constexpr const char* kStuckWhileLoading =
    R"(<!doctype html><meta charset=utf-8><a href="/never">下载</a><script>for (;;) {}</script>)";
// A page that completes and then never returns from a script, which starts as its links are
// about to be read.
constexpr const char* kStuckOnceLoaded = R"(<!doctype html><meta charset=utf-8>
<a href="/read-before-it-stuck">下载</a>
<script>onload = () => setTimeout(() => { for (;;) {} }, 0);</script>)";
// A page that would never return from the handler it has for being left; parking runs none.
constexpr const char* kStuckAsItGoes = R"(<!doctype html><meta charset=utf-8>
<a href="/read-before-it-stuck">下载</a>
<script>onpagehide = onunload = onbeforeunload = () => { for (;;) {} };</script>)";

class HostileTest : public ShareTest {
  protected:
    void SetUp() override {
        ShareTest::SetUp();
        m_browser->observer = [this](ObservedBrowser::Event event) {
            if (event == ObservedBrowser::Event::kResponsivenessChanged)
                m_unresponsive = !m_browser->Responsive();
            if (event == ObservedBrowser::Event::kPageEnded) ++m_pagesEnded;
        };
        m_server.Page("/fine", R"(<meta charset=utf-8><a href="/ok">下载</a>)");
    }

    // Puts `address` into Text1 and presses Command1, without waiting for anything.
    void PressFor(const std::string& address) {
        m_text[1]->SetValue(wxString::FromUTF8(address));
        Press(m_form);
    }

    bool m_unresponsive = false;
    int m_pagesEnded = 0;
};

// After a page stuck in a script, the next page resolves as it would in a new window, whether
// the next press comes at once or after the engine has found the page stuck. A page that would
// be stuck in the handlers it has for being left is never found stuck: parking runs none.
TEST_F(HostileTest, AStuckPageNeverBlocksTheNextOne) {
    m_server.Page("/stuck-loading", kStuckWhileLoading);
    m_server.Page("/stuck-loaded", kStuckOnceLoaded);
    m_server.Page("/stuck-going", kStuckAsItGoes);
    enum class Next { kAtOnce, kOnceFoundStuck, kAfterTheEngineWouldHaveFoundItStuck };
    const struct {
        const char* name;
        const char* path;
        Next next;
    } cases[] = {
        {"stuck while loading, next press at once", "/stuck-loading", Next::kAtOnce},
        {"stuck while loading, next press once it is found stuck", "/stuck-loading",
         Next::kOnceFoundStuck},
        {"stuck once loaded, next press at once", "/stuck-loaded", Next::kAtOnce},
        {"stuck once loaded, next press once it is found stuck", "/stuck-loaded",
         Next::kOnceFoundStuck},
        {"stuck as it goes, next press at once", "/stuck-going", Next::kAtOnce},
        {"stuck as it goes, never found stuck", "/stuck-going",
         Next::kAfterTheEngineWouldHaveFoundItStuck},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PressFor(m_server.Url(c.path) + "?baidu");
        ASSERT_TRUE(RunUntil([&] { return m_server.Hits(c.path) > 0; }, 60s));
        if (c.next == Next::kOnceFoundStuck) {
            ASSERT_TRUE(RunUntil([&] { return m_unresponsive; }, 10s));
        } else if (c.next == Next::kAtOnce) {
            RunFor(500ms);
        } else {
            RunFor(std::chrono::milliseconds(kTessvarnUnresponsiveAfterMs) + 2s);
            EXPECT_FALSE(m_unresponsive);
        }
        const std::string next = m_server.Url("/fine") + "?baidu";
        PressFor(next);
        EXPECT_TRUE(RunUntil([&] { return U8(m_text[2]->GetValue()) == m_server.Url("/ok"); }, 8s))
            << "Text2 holds \"" << U8(m_text[2]->GetValue()) << "\"";
        EXPECT_EQ(Boxes(), ResolvedBoxes(next, m_server.Url("/ok")));
    }
}

// A page that allocates without end while it loads (an image that never comes keeps it loading)
// loses its process at the page's memory limit; the memory comes back, and the window and the
// next press go on.
TEST_F(HostileTest, APageThatEatsMemoryLosesItsProcess) {
    m_server.Page("/hungry", kMemoryEaterPage);
    m_server.Resource("/never.png", "", "image/png", {}, {}, 120s);
    // The engine's processes are running when the tree's memory is taken for comparison.
    Resolve(m_server.Url("/fine") + "?baidu");
    const long before = tessvarn_test::TreeKb(getpid(), "Pss:");
    PressFor(m_server.Url("/hungry") + "?baidu");
    long peak = 0;
    ASSERT_TRUE(RunUntil(
        [&] {
            peak = std::max(peak, tessvarn_test::TreeKb(getpid(), "Pss:"));
            return m_pagesEnded > 0;
        },
        60s))
        << "the page grew to " << peak / 1024 << " MiB and kept its process";
    EXPECT_LT(peak, before + long{kTessvarnPageMemoryLimitMiB + 512} * 1024)
        << "the page grew past its limit";
    EXPECT_EQ(m_browser->documentsCompleted, 1) << "the page completed while it was eating";
    // The lost process's pages are given back as the kernel tears it down, which on a busy
    // machine takes a while after its end is told: the memory has to come back, not at once.
    long after = 0;
    EXPECT_TRUE(RunUntil(
        [&] {
            after = tessvarn_test::TreeKb(getpid(), "Pss:");
            return after < before + 256 * 1024;
        },
        30s))
        << "before " << before / 1024 << " MiB, peak " << peak / 1024 << " MiB, after "
        << after / 1024;
    const std::string next = m_server.Url("/fine") + "?baidu";
    Resolve(next);
    EXPECT_EQ(Boxes(), ResolvedBoxes(next, m_server.Url("/ok")));
}

// 10,001 links that qualify: the end is the one the rules give (the last one stays in Text2,
// with its links), and the window handles what comes to it while the page is read.
TEST_F(HostileTest, AFloodOfQualifyingLinksLeavesTheLastAndTheWindowFree) {
    constexpr int kLinks = 10001;
    std::string page = "<!doctype html><meta charset=utf-8>";
    for (int k = 0; k < kLinks; ++k) page += "<a href=\"/f/" + std::to_string(k) + "\">下载</a>\n";
    m_server.Page("/flood", page);
    // Something for the window to do while the page is read: posted when the document
    // completes, it must not wait for the scan to end.
    bool handledBeforeTheAnswer = false, answered = false;
    m_browser->observer = [&](ObservedBrowser::Event event) {
        if (event == ObservedBrowser::Event::kDocumentComplete)
            wxTheApp->CallAfter([&] { handledBeforeTheAnswer = !answered; });
        if (event == ObservedBrowser::Event::kLinksArrived) answered = true;
    };
    const std::string address = m_server.Url("/flood") + "?baidu";
    Resolve(address);
    const std::string last = m_server.Url("/f/" + std::to_string(kLinks - 1));
    EXPECT_EQ(m_text2History, std::vector{last});
    EXPECT_EQ(Boxes(), ResolvedBoxes(address, last));
    EXPECT_TRUE(handledBeforeTheAnswer);
}

// Destroys the frame's window on the display from a connection of its own, as another
// program (xdotool windowclose) does.
void DestroyFromOutside(window::Form1* form) {
    const Window xid = gdk_x11_window_get_xid(gtk_widget_get_window(form->GetHandle()));
    Display* other = XOpenDisplay(nullptr);
    if (!other) ChildFailed("no second connection to the display");
    XDestroyWindow(other, xid);
    XCloseDisplay(other);
}

// The window destroyed by another program while a page loads: the program ends, at once and
// cleanly, with the engine's processes.
const bool g_destroyedFromOutside = tessvarn_test::RegisterChild(
    "destroyed-from-outside", [](const std::vector<std::string>& args) {
        window::Form1* form = StartResolving(args, g_observed);
        TimerOf(form, [form](wxTimer&) {
            DestroyFromOutside(form);
        })->StartOnce(std::stoi(args.at(1)));
        return true;
    });

TEST(HostileChild, AWindowDestroyedFromOutsideEndsTheProgram) {
    // Under AddressSanitizer the engine process of a window ended this way outlives it by more
    // than the second allowed here.
    if (kUnderAddressSanitizer) GTEST_SKIP() << "not made under AddressSanitizer";
    tessvarn_test::TestServer server;
    server.SlowPage("/slow", R"(<a href="/x">下载</a>)", 3000ms);
    server.Page("/stuck", kStuckWhileLoading);
    server.Page("/fast", R"(<a href="/x">下载</a>)");
    const struct {
        const char* name;
        std::vector<std::string> args;
    } cases[] = {
        {"while a page loads", {server.Url("/slow?baidu"), "800"}},
        {"while a page is stuck in a script", {server.Url("/stuck?baidu"), "1500"}},
        {"with a page loaded", {server.Url("/fast?baidu"), "1500"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(tessvarn_test::RunChild("destroyed-from-outside", c.args).failure, "");
    }
}

}  // namespace
}  // namespace share_test

// The hidden browser on the real engine, through its adapter in a frame of the test's own.

#include "window/browser/browser_adapter.h"

#include <gtest/gtest.h>

#include <wx/frame.h>
#include <wx/gdicmn.h>
#include <wx/panel.h>
#include <wx/uiaction.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "browser_test_support.h"
#include "test_server.h"

namespace {

using browser_test::RunFor;
using browser_test::RunUntil;
using window::BrowserAdapter;
using namespace std::chrono_literals;

std::u16string U16(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

// A frame of the test's own with the browser's host panel on screen, so the test can also
// click into the page.
class AdapterTest : public ::testing::Test {
  protected:
    void SetUp() override {
        m_frame = new wxFrame(nullptr, wxID_ANY, "adapter test", wxPoint(0, 0), wxSize(400, 300));
        m_host = new wxPanel(m_frame, wxID_ANY, wxPoint(0, 0), wxSize(400, 300));
        m_frame->Show();
        m_adapter = std::make_unique<BrowserAdapter>(m_host, [this] { ++m_completed; });
        m_adapter->SetListener([this](BrowserAdapter::Event event) { m_events.push_back(event); });
    }
    void TearDown() override {
        m_adapter.reset();
        m_frame->Destroy();
        RunFor(50ms);
    }

    // Navigates and waits for the page's document-complete notification.
    void Load(const std::string& url) {
        const int before = m_completed;
        ASSERT_TRUE(m_adapter->Navigate(wxString::FromUTF8(url)));
        ASSERT_TRUE(RunUntil([&] { return m_completed > before; })) << url;
    }

    // The links of the current top-level document.
    std::vector<resolve::Link> Links() {
        std::vector<resolve::Link> got;
        bool arrived = false;
        m_adapter->RequestLinks([&](const std::vector<resolve::Link>& links) {
            got = links;
            arrived = true;
        });
        EXPECT_TRUE(RunUntil([&] { return arrived; }));
        return got;
    }

    // The hrefs of Links(), in order.
    std::vector<std::u16string> Hrefs() {
        std::vector<std::u16string> hrefs;
        for (const auto& link : Links()) hrefs.push_back(link.href);
        return hrefs;
    }

    browser_test::TestServer m_server;
    wxFrame* m_frame = nullptr;
    wxPanel* m_host = nullptr;
    std::unique_ptr<BrowserAdapter> m_adapter;
    int m_completed = 0;
    std::vector<BrowserAdapter::Event> m_events;
};

TEST_F(AdapterTest, ReadsTextAndAbsoluteTargetOfEveryLinkInDocumentOrder) {
    m_server.Page("/p", R"(<!doctype html><meta charset="utf-8">
<a href="/a">下载</a>
<a name="anchor-without-href">no href</a>
<p><a href="http://x.example/b?dl=1" style="white-space:pre"> 江苏电信下载</a></p>
<img usemap="#m" src="data:image/gif;base64,R0lGODlhAQABAAAAACw="><map name="m">
  <area shape="rect" coords="0,0,1,1" href="rel/c" alt="area"></map>
<a href="d"><b>普通</b>下载</a>
<a href="/e" style="display:none">hidden</a>
<a href="/f"></a>)");
    Load(m_server.Url("/p"));
    const auto links = Links();
    ASSERT_EQ(links.size(), 6u);
    const std::vector<resolve::Link> expected = {
        {u"下载", U16(m_server.Url("/a"))},
        {u" 江苏电信下载", u"http://x.example/b?dl=1"},
        {u"", U16(m_server.Url("/rel/c"))},
        {u"普通下载", U16(m_server.Url("/d"))},
        {u"hidden", U16(m_server.Url("/e"))},
        {u"", U16(m_server.Url("/f"))},
    };
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(links[i].text, expected[i].text);
        EXPECT_EQ(links[i].href, expected[i].href);
    }
}

TEST_F(AdapterTest, OneNotificationPerPageAfterItsFramesAndOnlyTheTopLevelLinks) {
    // The frames' own document is served late, so the page can only finish after them.
    m_server.Resource("/frame", R"(<a href="/frame-link">下载</a>)", "text/html", {}, {}, 400ms);
    m_server.Page("/framed", R"(<!doctype html><a href="/top-1">下载</a>
<iframe src="/frame"></iframe><iframe src="/frame"></iframe><a href="/top-2">x</a>)");
    Load(m_server.Url("/framed"));
    EXPECT_EQ(m_server.Hits("/frame"), 2);
    EXPECT_EQ(Hrefs(), (std::vector{U16(m_server.Url("/top-1")), U16(m_server.Url("/top-2"))}));
    RunFor(300ms);
    EXPECT_EQ(m_completed, 1);
}

TEST_F(AdapterTest, LinksThatThePageBuildsWhileItLoadsAreThere) {
    // One link is added when the document has been parsed, one by a script that arrives late
    // and that the page's load waits for.
    m_server.Resource("/slow.js", R"(window.addEventListener("load", () => {
  const a = document.createElement("a"); a.href = "/late"; a.textContent = "late";
  document.body.append(a);
});)", "text/javascript", {}, {}, 300ms);
    m_server.Page("/built", R"(<!doctype html><script>
document.addEventListener("DOMContentLoaded", () => {
  const a = document.createElement("a"); a.href = "/early"; a.textContent = "early";
  document.body.append(a);
  const s = document.createElement("script"); s.src = "/slow.js"; document.head.append(s);
});
</script>)");
    Load(m_server.Url("/built"));
    EXPECT_EQ(Hrefs(), (std::vector{U16(m_server.Url("/early")), U16(m_server.Url("/late"))}));
}

TEST_F(AdapterTest, ThePageCannotFakeWhatIsRead) {
    // Everything a naive reader would call is replaced in the page's own world.
    m_server.Page("/tampered", R"(<!doctype html><meta charset="utf-8">
<a href="/real">普通下载</a><script>
const fake = '[["普通下载","http://fake.example/"]]';
JSON.stringify = () => fake;
JSON.parse = () => [["普通下载", "http://fake.example/"]];
Array.from = () => [{innerText: "普通下载", href: "http://fake.example/"}];
Array.prototype.push = function () { return 0; };
Array.prototype.map = function () { return []; };
String.prototype.toWellFormed = function () { return "fake"; };
window.eval = () => fake;
Object.defineProperty(HTMLElement.prototype, "innerText", {get() { return "fake"; }});
Object.defineProperty(HTMLAnchorElement.prototype, "href", {get() { return "http://fake.example/"; }});
Object.defineProperty(Document.prototype, "links", {get() { return []; }});
Object.defineProperty(HTMLCollection.prototype, "length", {get() { return 0; }});
HTMLCollection.prototype.item = () => null;
</script>)");
    Load(m_server.Url("/tampered"));
    const auto links = Links();
    ASSERT_EQ(links.size(), 1u);
    EXPECT_EQ(links[0].text, u"普通下载");
    EXPECT_EQ(links[0].href, U16(m_server.Url("/real")));
}

TEST_F(AdapterTest, TextsWithLoneSurrogatesArriveReplacedAndTheRestIntact) {
    m_server.Page("/surrogates", R"(<!doctype html><a id="x" href="/a"></a><a href="/b">下载</a>
<script>document.getElementById("x").textContent = "a\uD800b";</script>)");
    Load(m_server.Url("/surrogates"));
    const auto links = Links();
    ASSERT_EQ(links.size(), 2u);
    EXPECT_EQ(links[0].text, u"a\uFFFDb");
    EXPECT_EQ(links[1].text, u"下载");
}

// A page that tries every way out of its hidden view: pop-ups (by script and by a user's
// click), dialogs, printing, downloads (attachment in a frame, a download link, a navigation
// of the page itself to an attachment). None of it may show a window or write a file, and
// the page's script goes on past its dialogs.
TEST_F(AdapterTest, AHostilePageOpensNothingShowsNothingAndWritesNothing) {
    const int windowsBefore = browser_test::VisibleWindowCount();
    m_server.Resource("/attachment", std::string(100000, 'x'), "application/octet-stream",
                      "Content-Disposition", "attachment; filename=\"payload.bin\"");
    m_server.Resource("/file.zip", "PK", "application/zip");
    m_server.Page("/popup", "<p>pop-up</p>");
    m_server.Page("/clicked", "");
    m_server.Page("/hostile", R"(<!doctype html><body style="margin:0">
<a id="big" href="/popup" target="_blank"
   onclick="fetch('/clicked'); window.open('/popup', 'w', 'width=200');"
   style="display:block;width:100%;height:300px">click me</a>
<a id="dl" href="/file.zip" download>zip</a>
<iframe src="/attachment"></iframe>
<script>
window.open("/popup");
alert("alert"); const c = confirm("confirm"); const p = prompt("prompt", "x");
window.print();
document.getElementById("dl").click();
const after = document.createElement("a");
after.href = "/after-dialogs?" + c + "," + p; after.textContent = "after";
document.body.append(after);
</script>)");
    Load(m_server.Url("/hostile"));
    RunUntil([&] { return m_server.Hits("/attachment") >= 1; }, 5s);

    // A real click on the page: a user gesture, which lets window.open through to the engine.
    // Other tests' windows share the display at its top left corner; this one moves out of
    // their way first, to the display's bottom right corner.
    const wxSize display = wxGetDisplaySize();
    m_frame->Move(std::max(0, display.x - m_frame->GetSize().x),
                  std::max(0, display.y - m_frame->GetSize().y));
    m_frame->Raise();
    RunFor(200ms);
    wxUIActionSimulator simulator;
    simulator.MouseMove(m_host->ClientToScreen(wxPoint(100, 100)));
    simulator.MouseClick();
    RunUntil([&] { return m_server.Hits("/clicked") >= 1; }, 5s);
    RunFor(300ms);
    // The page itself sent to an attachment.
    ASSERT_TRUE(m_adapter->Navigate(wxString::FromUTF8(m_server.Url("/attachment"))));
    RunUntil([&] { return m_server.Hits("/attachment") >= 2; }, 5s);
    RunFor(700ms);

    EXPECT_GE(m_server.Hits("/attachment"), 2) << "the engine never asked for the attachment";
    // The download link's file may or may not have been asked for: the download is cancelled
    // as soon as it starts, often before its request has gone out.
    EXPECT_GE(m_server.Hits("/clicked"), 1) << "the click never reached the page";
    EXPECT_EQ(browser_test::VisibleWindowCount(), windowsBefore);
    EXPECT_EQ(browser_test::FilesUnderHome(), std::vector<std::string>{});
    // The refused attachment left the page as it was, and its script had gone on.
    const auto hrefs = Hrefs();
    ASSERT_FALSE(hrefs.empty());
    EXPECT_EQ(hrefs.back(), U16(m_server.Url("/after-dialogs?false,null")));
    EXPECT_EQ(m_completed, 1) << "a refused navigation raised a document-complete notification";
}

TEST_F(AdapterTest, AFailedNavigationRaisesNothingAndKeepsThePage) {
    m_server.Page("/first", R"(<a href="/kept">下载</a>)");
    Load(m_server.Url("/first"));
    std::string refused;
    {
        browser_test::TestServer gone;
        refused = gone.Url("/gone");
    }
    const std::string addresses[] = {refused, "not a url", "http://[::1", "baidu",
                                     "unknown-scheme://x"};
    for (const std::string& address : addresses) {
        SCOPED_TRACE(address);
        m_adapter->Navigate(wxString::FromUTF8(address));
        RunFor(400ms);
        EXPECT_EQ(m_completed, 1);
        EXPECT_EQ(Hrefs(), std::vector{U16(m_server.Url("/kept"))});
    }
}

TEST_F(AdapterTest, TheEmptyAddressLoadsTheEmptyPage) {
    m_server.Page("/first", R"(<a href="/kept">下载</a>)");
    Load(m_server.Url("/first"));
    Load("");
    EXPECT_EQ(Hrefs(), std::vector<std::u16string>{});
}

TEST_F(AdapterTest, NothingArrivesOnceTheAdapterIsGone) {
    m_server.SlowPage("/slow", R"(<a href="/x">下载</a>)", 800ms);
    m_server.Page("/fast", R"(<a href="/y">下载</a>)");
    Load(m_server.Url("/fast"));
    // A links request on its way and a load under way when the adapter goes.
    m_adapter->RequestLinks([](const std::vector<resolve::Link>&) { ADD_FAILURE() << "late links"; });
    ASSERT_TRUE(m_adapter->Navigate(wxString::FromUTF8(m_server.Url("/slow"))));
    m_adapter.reset();
    RunFor(1500ms);
    // A new adapter in the same process still works.
    m_adapter = std::make_unique<BrowserAdapter>(m_host, [this] { ++m_completed; });
    Load(m_server.Url("/fast"));
    EXPECT_EQ(Hrefs(), std::vector{U16(m_server.Url("/y"))});
}

TEST_F(AdapterTest, RequestsBeforeTheFirstNavigationDoNothing) {
    bool called = false;
    m_adapter->RequestLinks([&](const std::vector<resolve::Link>&) { called = true; });
    EXPECT_EQ(m_adapter->LinksPending(), 0u);
    EXPECT_EQ(m_adapter->View(), nullptr);
    RunFor(100ms);
    EXPECT_FALSE(called);
}

}  // namespace

// The hidden browser on the real engine, through its adapter in a frame of the test's own.

#include "window/browser/browser_adapter.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <wx/frame.h>
#include <wx/gdicmn.h>
#include <wx/panel.h>
#include <wx/uiaction.h>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gui_test.h"
#include "test_server.h"

namespace {

using tessvarn_test::RunFor;
using tessvarn_test::RunUntil;
using window::BrowserAdapter;
using namespace std::chrono_literals;

std::u16string U16(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

// A rule that every link with a target passes: every target contains the empty text.
constexpr resolve::SiteRule kEveryLink = {u"", resolve::SiteRule::Test::kHrefContains, u""};

// What the adapter reports, as it reports it.
class Recorder : public resolve::BrowserEvents {
  public:
    int committed = 0;
    int completed = 0;
    int failed = 0;
    int pagesEnded = 0;
    std::vector<std::string> enginesEnded;  // why, each time the engine ended
    std::vector<bool> responsiveness;       // every change told
    // The answer to each request: the links, or nothing when they were unreadable.
    std::map<std::uint64_t, std::optional<std::vector<resolve::Link>>> answers;

    void LoadCommitted() override { ++committed; }
    void DocumentComplete() override { ++completed; }
    void ResponsivenessChanged(bool responsive) override { responsiveness.push_back(responsive); }
    void PageEnded() override { ++pagesEnded; }
    void EngineEnded(const std::string& why) override { enginesEnded.push_back(why); }
    void LoadFailed() override { ++failed; }
    void LinksArrived(std::uint64_t request, std::span<const resolve::Link> links) override {
        answers[request] = std::vector<resolve::Link>(links.begin(), links.end());
    }
    void LinksUnreadable(std::uint64_t request) override { answers[request] = std::nullopt; }
};

// A frame of the test's own with the browser's host panel on screen, so the test can also
// click into the page.
class AdapterTest : public ::testing::Test {
  protected:
    void SetUp() override {
        m_frame = new wxFrame(nullptr, wxID_ANY, "adapter test", wxPoint(0, 0), wxSize(400, 300));
        m_host = new wxPanel(m_frame, wxID_ANY, wxPoint(0, 0), wxSize(400, 300));
        m_frame->Show();
        m_adapter = std::make_unique<BrowserAdapter>(m_host);
        m_adapter->SetEvents(&m_events);
    }
    void TearDown() override {
        m_adapter.reset();
        m_frame->Destroy();
        RunFor(50ms);
    }

    // Navigates and waits for the page's document-complete notification.
    void Load(const std::string& url) {
        const int before = m_events.completed;
        ASSERT_TRUE(m_adapter->Navigate(U16(url)));
        ASSERT_TRUE(RunUntil([&] { return m_events.completed > before; })) << url;
    }

    // The links of the current top-level document that `rule` may take.
    std::vector<resolve::Link> Links(const resolve::SiteRule& rule = kEveryLink) {
        const std::uint64_t request = ++m_lastRequest;
        m_adapter->RequestLinks(request, rule);
        EXPECT_TRUE(RunUntil([&] { return m_events.answers.count(request) > 0; }));
        const auto& answer = m_events.answers[request];
        EXPECT_TRUE(answer.has_value()) << "the links were unreadable";
        return answer.value_or(std::vector<resolve::Link>{});
    }

    // The hrefs of Links(), in order.
    std::vector<std::u16string> Hrefs(const resolve::SiteRule& rule = kEveryLink) {
        std::vector<std::u16string> hrefs;
        for (const auto& link : Links(rule)) hrefs.push_back(link.href);
        return hrefs;
    }

    tessvarn_test::TestServer m_server;
    wxFrame* m_frame = nullptr;
    wxPanel* m_host = nullptr;
    Recorder m_events;
    std::unique_ptr<BrowserAdapter> m_adapter;
    std::uint64_t m_lastRequest = 0;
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
        {u"下载", U16(m_server.Url("/a"))},   {u" 江苏电信下载", u"http://x.example/b?dl=1"},
        {u"", U16(m_server.Url("/rel/c"))},   {u"普通下载", U16(m_server.Url("/d"))},
        {u"hidden", U16(m_server.Url("/e"))}, {u"", U16(m_server.Url("/f"))},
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
    EXPECT_EQ(m_events.completed, 1);
}

TEST_F(AdapterTest, LinksThatThePageBuildsWhileItLoadsAreThere) {
    // One link is added when the document has been parsed, one by a script that arrives late
    // and that the page's load waits for.
    m_server.Resource("/slow.js", R"(window.addEventListener("load", () => {
  const a = document.createElement("a"); a.href = "/late"; a.textContent = "late";
  document.body.append(a);
});)",
                      "text/javascript", {}, {}, 300ms);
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
    const int windowsBefore = tessvarn_test::VisibleWindowCount();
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

    // A real click where the page would stand: the page is on the engine's own display,
    // so nothing of the person's pointer can reach it, nor give it a user gesture.
    const wxSize display = wxGetDisplaySize();
    m_frame->Move(std::max(0, display.x - m_frame->GetSize().x),
                  std::max(0, display.y - m_frame->GetSize().y));
    m_frame->Raise();
    RunFor(200ms);
    wxUIActionSimulator simulator;
    simulator.MouseMove(m_host->ClientToScreen(wxPoint(100, 100)));
    simulator.MouseClick();
    RunFor(500ms);
    // The page itself sent to an attachment.
    ASSERT_TRUE(m_adapter->Navigate(U16(m_server.Url("/attachment"))));
    RunUntil([&] { return m_server.Hits("/attachment") >= 2; }, 5s);
    RunFor(700ms);

    EXPECT_GE(m_server.Hits("/attachment"), 2) << "the engine never asked for the attachment";
    // The download link's file may or may not have been asked for: the download is cancelled
    // as soon as it starts, often before its request has gone out.
    EXPECT_EQ(m_server.Hits("/clicked"), 0) << "a click in the window reached the page";
    EXPECT_EQ(tessvarn_test::VisibleWindowCount(), windowsBefore);
    EXPECT_EQ(tessvarn_test::FilesUnderHome(), std::vector<std::string>{});
    // The refused attachment left the page as it was, and its script had gone on.
    const auto hrefs = Hrefs();
    ASSERT_FALSE(hrefs.empty());
    EXPECT_EQ(hrefs.back(), U16(m_server.Url("/after-dialogs?false,null")));
    EXPECT_EQ(m_events.completed, 1)
        << "a refused navigation raised a document-complete notification";
}

TEST_F(AdapterTest, AFailedNavigationCompletesNothingAndKeepsThePage) {
    m_server.Page("/first", R"(<a href="/kept">下载</a>)");
    Load(m_server.Url("/first"));
    std::string refused;
    {
        tessvarn_test::TestServer gone;
        refused = gone.Url("/gone");
    }
    const std::string addresses[] = {refused, "not a url", "http://[::1", "baidu",
                                     "unknown-scheme://x"};
    for (const std::string& address : addresses) {
        SCOPED_TRACE(address);
        m_adapter->Navigate(U16(address));
        RunFor(400ms);
        EXPECT_EQ(m_events.completed, 1);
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
    m_adapter->RequestLinks(++m_lastRequest, kEveryLink);
    ASSERT_TRUE(m_adapter->Navigate(U16(m_server.Url("/slow"))));
    const int completed = m_events.completed;
    m_adapter.reset();
    RunFor(1500ms);
    EXPECT_EQ(m_events.answers.count(m_lastRequest), 0u) << "an answer came after the end";
    EXPECT_EQ(m_events.completed, completed);
    // A new adapter in the same process still works.
    m_adapter = std::make_unique<BrowserAdapter>(m_host);
    m_adapter->SetEvents(&m_events);
    Load(m_server.Url("/fast"));
    EXPECT_EQ(Hrefs(), std::vector{U16(m_server.Url("/y"))});
}

// Of the page's links only those that pass the rule asked with reach the program, whole, in
// document order: exact text (no trimming, no case folding) or a target that contains the value.
TEST_F(AdapterTest, OnlyTheLinksThatPassTheRuleCrossOver) {
    m_server.Page("/mixed", R"(<!doctype html><meta charset="utf-8"><div style="white-space:pre">
<a href="/a">下载</a><a href="/b"> 下载</a><a href="/c">下载 </a><a href="/d?dl=1">x</a>
<a href="/e">普通下载</a><a href="/DL">下载</a><a href="/f"><b>下</b>载</a></div>)");
    Load(m_server.Url("/mixed"));
    using Test = resolve::SiteRule::Test;
    const struct {
        const char* name;
        resolve::SiteRule rule;
        std::vector<std::string> paths;
    } cases[] = {
        {"text equals 下载", {u"", Test::kTextEquals, u"下载"}, {"/a", "/DL", "/f"}},
        {"text equals 普通下载", {u"", Test::kTextEquals, u"普通下载"}, {"/e"}},
        {"target contains dl", {u"", Test::kHrefContains, u"dl"}, {"/d?dl=1"}},
        {"target contains DL", {u"", Test::kHrefContains, u"DL"}, {"/DL"}},
        {"nothing passes", {u"", Test::kTextEquals, u"江苏电信下载"}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::u16string> expected;
        for (const auto& path : c.paths) expected.push_back(U16(m_server.Url(path)));
        EXPECT_EQ(Hrefs(c.rule), expected);
    }
}

TEST_F(AdapterTest, AnAddressThatDoesNotLoadIsReportedAsFailed) {
    std::string refused;
    {
        tessvarn_test::TestServer gone;
        refused = gone.Url("/gone");
    }
    ASSERT_TRUE(m_adapter->Navigate(U16(refused)));
    EXPECT_TRUE(RunUntil([&] { return m_events.failed == 1; }, 60s));
    EXPECT_EQ(m_events.completed, 0);
}

TEST_F(AdapterTest, RequestsBeforeTheFirstNavigationDoNothing) {
    m_adapter->RequestLinks(1, kEveryLink);
    RunFor(100ms);
    EXPECT_TRUE(m_events.answers.empty());
}

}  // namespace

// A navigation sent at the moment the engine has gone, before the main loop has told its end
// (a page process that could not start ends it so), is not lost with it: it goes to the next
// engine, and the page loads as if nothing had happened.
TEST_F(AdapterTest, ANavigationSentAsTheEngineGoesLoadsOnTheNextEngine) {
    m_server.Page("/first", R"(<a href="/one">下载</a>)");
    m_server.Page("/second", R"(<a href="/two">下载</a>)");
    Load(m_server.Url("/first"));
    const std::vector<pid_t> engines = tessvarn_test::EngineProcesses();
    ASSERT_EQ(engines.size(), 1u);
    kill(engines.front(), SIGKILL);
    // Gone (a zombie, its socket closed), and not yet reaped: the main loop has not run.
    siginfo_t info = {};
    for (int i = 0; i < 500 && info.si_pid == 0; ++i) {
        waitid(P_PID, static_cast<id_t>(engines.front()), &info, WEXITED | WNOHANG | WNOWAIT);
        if (info.si_pid == 0) usleep(10000);
    }
    ASSERT_EQ(info.si_pid, engines.front()) << "the engine did not end within 5 s";
    const int completed = m_events.completed;
    ASSERT_TRUE(m_adapter->Navigate(U16(m_server.Url("/second"))));
    ASSERT_TRUE(RunUntil([&] { return m_events.completed > completed; }, 30s))
        << "the page never loaded; engine ends told: " << m_events.enginesEnded.size();
    EXPECT_EQ(m_events.enginesEnded, std::vector<std::string>{});
    EXPECT_EQ(Hrefs(), std::vector{U16(m_server.Url("/two"))});
    const std::vector<pid_t> now = tessvarn_test::EngineProcesses();
    ASSERT_EQ(now.size(), 1u);
    EXPECT_NE(now.front(), engines.front());
}

// The batch of share pages over scripted stand-in views and manual timers: which pages go to
// which view and when, the order of the lines written, when a view is made afresh, what
// happens to the pages in hand when the engine ends, and the line and message of each input.
#include "resolve/batch_resolver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "browser_doubles.h"
#include "resolve/batch_limits.h"

namespace {

using resolve::BatchEntry;
using Status = resolve::BatchEntry::Status;

// A stand-in view that knows whether the batch still holds it.
class View : public tessvarn_test::ScriptedBrowser {
  public:
    explicit View(std::vector<View*>& live) : m_live(live) { m_live.push_back(this); }
    ~View() override { std::erase(m_live, this); }

    /// The page asked for last arrives with `links` and is read.
    void Show(std::vector<resolve::Link> links) {
        page = std::move(links);
        CommitLoad();
        CompleteDocument();
        AnswerAll();
    }
    /// The page asked for last arrives with one link that the baidu rule takes, to `href`.
    void Resolve(const std::u16string& href) { Show({{u"下载", href}}); }

  private:
    std::vector<View*>& m_live;
};

class Clock : public tessvarn_test::ManualTimer {
  public:
    explicit Clock(std::vector<Clock*>& live) : m_live(live) { m_live.push_back(this); }
    ~Clock() override { std::erase(m_live, this); }

  private:
    std::vector<Clock*>& m_live;
};

struct Line {
    std::string where;
    std::string page;
    Status status;
    std::string result;
    std::string error;
    std::string code;
    std::optional<resolve::PageSession> session{};
};

class BatchTest : public ::testing::Test, public resolve::BatchOutput {
  protected:
    void Make(int jobs, std::chrono::milliseconds deadline = std::chrono::seconds(30),
              std::string deadlineText = "30") {
        m_batch =
            std::make_unique<resolve::BatchResolver>(jobs, deadline, deadlineText, m_engine, *this);
    }

    /// Runs what the event loop would run next: every timer due at once, until none is.
    void Pump() {
        for (bool fired = true; fired;) {
            fired = false;
            for (Clock* clock : m_clocks)
                if (clock->Running() && clock->delay.count() == 0) {
                    clock->Fire();
                    fired = true;
                    break;
                }
        }
    }

    /// The live view that was sent to `address` last, or nullptr.
    View* ViewOf(const std::u16string& address) const {
        for (View* view : m_views)
            if (!view->navigations.empty() && view->navigations.back() == address) return view;
        return nullptr;
    }

    static std::u16string Page(int n) { return u"http://pan.baidu.com/s/" + Number(n); }
    static std::u16string Address(int n) { return u"http://d.example/" + Number(n); }
    static std::u16string Number(int n) {
        const std::string text = std::to_string(n);
        return std::u16string(text.begin(), text.end());
    }
    static std::string Utf8(const std::u16string& ascii) {
        return std::string(ascii.begin(), ascii.end());
    }

    std::vector<View*> m_views;
    std::vector<Clock*> m_clocks;
    int m_viewsMade = 0;
    resolve::BatchEngine m_engine{[this] {
                                      ++m_viewsMade;
                                      return std::make_unique<View>(m_views);
                                  },
                                  [this] { return std::make_unique<Clock>(m_clocks); },
                                  [this] { return m_lostDisplay; }};
    std::string m_lostDisplay;

    std::vector<Line> m_lines;
    // The entries told as resolved, in the order they were.
    std::vector<std::string> m_resolved;
    std::vector<std::string> m_said;
    std::size_t m_written = 0;
    std::optional<int> m_ended;
    bool m_outputFails = false;
    std::unique_ptr<resolve::BatchResolver> m_batch;

  private:
    bool WriteLine(const BatchEntry& entry) override {
        EXPECT_FALSE(m_ended) << "written after the run ended";
        if (m_outputFails) return false;
        m_lines.push_back({entry.where, entry.page, entry.status, entry.result, entry.error,
                           entry.code, entry.session});
        return true;
    }
    void Resolved(const BatchEntry& entry) override {
        EXPECT_EQ(entry.status, Status::kResolved);
        m_resolved.push_back(entry.where);
    }
    void Say(const std::string& message) override { m_said.push_back(message); }
    void Written(std::size_t lines) override { m_written += lines; }
    void Ended(int status) override {
        EXPECT_FALSE(m_ended) << "ended twice";
        m_ended = status;
    }
};

// Jobs take the pages in input order, one each at a time; a line is written once it and
// every line before it are known, whatever order the pages finish in.
TEST_F(BatchTest, LinesComeInInputOrderWhateverOrderThePagesFinishIn) {
    Make(2);
    m_batch->Open();
    EXPECT_EQ(m_viewsMade, 1) << "the first view is made before any page";
    m_batch->AddLine(Utf8(Page(1)));
    m_batch->AddLine("# a comment");
    m_batch->AddLine(Utf8(Page(2)));
    m_batch->AddLine("ftp://example/file");
    m_batch->AddLine(Utf8(Page(3)));
    m_batch->Advance();
    ASSERT_EQ(m_viewsMade, 2);
    ASSERT_NE(ViewOf(Page(1)), nullptr);
    ASSERT_NE(ViewOf(Page(2)), nullptr);
    EXPECT_EQ(ViewOf(Page(3)), nullptr) << "a third page loads while two jobs are busy";

    ViewOf(Page(2))->Resolve(Address(2));
    EXPECT_EQ(ViewOf(Page(3)), nullptr) << "the page's job took the next page inside its event";
    Pump();
    EXPECT_TRUE(m_lines.empty()) << "line 3 was written before line 1 was known";
    ASSERT_NE(ViewOf(Page(3)), nullptr) << "the free job took the next page";
    m_batch->AddLine(Utf8(Page(4)));
    m_batch->EndInput();
    m_batch->Advance();
    EXPECT_EQ(ViewOf(Page(4)), nullptr) << "a third page loads while two jobs are busy";

    ViewOf(Page(1))->Resolve(Address(1));
    Pump();
    ASSERT_EQ(m_lines.size(), 4u);
    ASSERT_NE(ViewOf(Page(4)), nullptr);
    ViewOf(Page(4))->Resolve(Address(4));
    ViewOf(Page(3))->Resolve(Address(3));
    Pump();

    const std::vector<std::pair<std::string, Status>> expected = {
        {"line 1", Status::kResolved}, {"line 2", Status::kSkipped},
        {"line 3", Status::kResolved}, {"line 4", Status::kLoadFailed},
        {"line 5", Status::kResolved}, {"line 6", Status::kResolved}};
    ASSERT_EQ(m_lines.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i].first);
        EXPECT_EQ(m_lines[i].where, expected[i].first);
        EXPECT_EQ(m_lines[i].status, expected[i].second);
    }
    EXPECT_EQ(m_lines[0].result, "http://d.example/1");
    EXPECT_EQ(m_lines[2].result, "http://d.example/2");
    EXPECT_EQ(m_lines[5].result, "http://d.example/4");
    EXPECT_EQ(m_written, expected.size());
    EXPECT_EQ(m_said, std::vector<std::string>{"line 4: not an http or https address"});
    EXPECT_EQ(m_ended, 1) << "a line failed";
    EXPECT_EQ(m_viewsMade, 2) << "more views than jobs";
    EXPECT_TRUE(m_views.empty()) << "the views outlived the run";
}

// A run of one page opens one view whatever the number of jobs, and ends with status 0.
TEST_F(BatchTest, OnePageOpensOneView) {
    Make(resolve::kMaxJobs);
    m_batch->Open();
    m_batch->AddArgument(Utf8(Page(1)));
    m_batch->EndInput();
    m_batch->Advance();
    ASSERT_EQ(m_views.size(), 1u);
    EXPECT_EQ(m_views[0]->prepared, 1);
    m_views[0]->Resolve(Address(1));
    Pump();
    ASSERT_EQ(m_lines.size(), 1u);
    EXPECT_EQ(m_lines[0].where, "argument 1");
    EXPECT_EQ(m_ended, 0);
    EXPECT_EQ(m_viewsMade, 1);
}

// A view serves kPagesPerProcess pages; the one that takes over is made while the last of
// them loads, and only when a page may follow.
TEST_F(BatchTest, AViewIsMadeAfreshAfterItsShareOfPages) {
    const int n = resolve::kPagesPerProcess;
    const struct {
        const char* name;
        int pages;
        bool inputEnded;
        int viewsMade;
    } cases[] = {
        {"exactly one view's share, input ended", n, true, 1},
        {"one view's share, more input may come", n, false, 2},
        {"one page more", n + 1, true, 2},
        {"two views' share and one more", 2 * n + 1, true, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_viewsMade = 0;
        m_lines.clear();
        m_ended.reset();
        Make(1);
        m_batch->Open();
        for (int i = 1; i <= c.pages; ++i) m_batch->AddLine(Utf8(Page(i)));
        if (c.inputEnded) m_batch->EndInput();
        m_batch->Advance();
        for (int i = 1; i <= c.pages; ++i) {
            View* view = ViewOf(Page(i));
            ASSERT_NE(view, nullptr) << "page " << i;
            EXPECT_EQ(view->navigations.size(), static_cast<std::size_t>((i - 1) % n + 1))
                << "page " << i << " went to a view that had served another number of pages";
            const bool successor = i % n == 0 && (i < c.pages || !c.inputEnded);
            EXPECT_EQ(m_views.size(), successor ? 2u : 1u) << "page " << i;
            view->Resolve(Address(i));
            Pump();
        }
        EXPECT_EQ(m_lines.size(), static_cast<std::size_t>(c.pages));
        EXPECT_EQ(m_viewsMade, c.viewsMade);
        EXPECT_EQ(m_ended.has_value(), c.inputEnded);
        m_batch.reset();
        EXPECT_TRUE(m_views.empty());
    }
}

// With several jobs, the views take over one at a time: the jobs' first views serve shares
// of different sizes, so that no two jobs hold a successor at once (each is a page process
// beside the one it replaces), however evenly the pages finish; no view serves more than
// kPagesPerProcess pages.
TEST_F(BatchTest, TheJobsViewsTakeOverOneAtATime) {
    const int n = resolve::kPagesPerProcess;
    for (const int jobs : {2, 4}) {
        SCOPED_TRACE(std::to_string(jobs) + " jobs");
        m_viewsMade = 0;
        m_lines.clear();
        m_ended.reset();
        Make(jobs);
        m_batch->Open();
        const int pages = 3 * n * jobs;
        for (int i = 1; i <= pages; ++i) m_batch->AddLine(Utf8(Page(i)));
        m_batch->Advance();
        std::size_t most = 0;
        for (int i = 1; i <= pages; ++i) {
            View* view = ViewOf(Page(i));
            ASSERT_NE(view, nullptr) << "page " << i;
            EXPECT_LE(view->navigations.size(), static_cast<std::size_t>(n)) << "page " << i;
            most = std::max(most, m_views.size());
            view->Resolve(Address(i));
            Pump();
        }
        EXPECT_EQ(m_lines.size(), static_cast<std::size_t>(pages));
        EXPECT_EQ(most, static_cast<std::size_t>(jobs) + 1);
        m_batch.reset();
        EXPECT_TRUE(m_views.empty());
    }
}

// The engine ending under a page: the page is taken again in a fresh view, up to
// kTriesPerPage in all; an engine that keeps ending, or whose display went away, ends the run
// with every line not done failed.
TEST_F(BatchTest, PagesInHandWhenTheEngineEndsAreTakenAgain) {
    const struct {
        const char* name;
        int engineEnds;  // times the engine ends under page 1 before it resolves
        std::string lostDisplay;
        std::vector<Status> statuses;  // of pages 1 and 2
        std::vector<std::string> said;
        int ended;
    } cases[] = {
        {"once: the page resolves at its second try",
         1,
         "",
         {Status::kResolved, Status::kResolved},
         {},
         0},
        {"twice: the page fails, the next one resolves",
         2,
         "",
         {Status::kLoadFailed, Status::kResolved},
         {"line 1: the page did not load: it crashed"},
         1},
        {"the display went away: the run ends",
         1,
         ":7",
         {Status::kLoadFailed, Status::kLoadFailed},
         {"line 1: the page did not load: the display :7 went away",
          "line 2: the page did not load: the display :7 went away",
          "the hidden browser's display :7 went away; the run ends"},
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_viewsMade = 0;
        m_lines.clear();
        m_said.clear();
        m_ended.reset();
        m_lostDisplay = c.lostDisplay;
        Make(1);
        m_batch->Open();
        m_batch->AddLine(Utf8(Page(1)));
        m_batch->AddLine(Utf8(Page(2)));
        m_batch->EndInput();
        m_batch->Advance();
        for (int i = 0; i < c.engineEnds; ++i) {
            View* view = ViewOf(Page(1));
            ASSERT_NE(view, nullptr) << "end " << i;
            view->EndEngine("it crashed");
            Pump();
        }
        if (c.lostDisplay.empty()) {
            for (int page = 1; page <= 2; ++page)
                if (View* view = ViewOf(Page(page))) {
                    view->Resolve(Address(page));
                    Pump();
                }
        }
        ASSERT_EQ(m_lines.size(), 2u);
        EXPECT_EQ(m_lines[0].status, c.statuses[0]);
        EXPECT_EQ(m_lines[1].status, c.statuses[1]);
        EXPECT_EQ(m_said, c.said);
        EXPECT_EQ(m_ended, c.ended);
        if (c.lostDisplay.empty()) {
            EXPECT_EQ(m_viewsMade, c.engineEnds + 1) << "a fresh view after each end";
        }
        m_batch.reset();
    }
}

// An engine that ends under every page, with no page done in between, ends the run.
TEST_F(BatchTest, AnEngineThatKeepsEndingEndsTheRun) {
    Make(1);
    m_batch->Open();
    for (int i = 1; i <= 3; ++i) m_batch->AddLine(Utf8(Page(i)));
    m_batch->EndInput();
    m_batch->Advance();
    for (int end = 0; end < resolve::kEngineEndsInARow && !m_ended; ++end) {
        auto running = std::find_if(m_views.begin(), m_views.end(),
                                    [](View* view) { return !view->navigations.empty(); });
        ASSERT_NE(running, m_views.end()) << "end " << end;
        (*running)->EndEngine("it crashed");
        Pump();
    }
    ASSERT_EQ(m_lines.size(), 3u);
    for (const Line& line : m_lines) {
        SCOPED_TRACE(line.where);
        EXPECT_EQ(line.status, Status::kLoadFailed);
        EXPECT_EQ(line.error, "it crashed");
    }
    ASSERT_FALSE(m_said.empty());
    EXPECT_EQ(m_said.back(), "the run cannot go on: it crashed");
    EXPECT_EQ(m_ended, 1);
}

// Each input's line and message, for what is settled without a page and for each way a
// page ends.
TEST_F(BatchTest, EachInputGetsItsLineAndMessage) {
    const std::string tooLong = "http://pan.baidu.com/s/" + std::string(resolve::kMaxPageLine, 'a');
    enum class Page { kNone, kResolves, kNoLink, kScript, kFails, kTimesOut };
    const struct {
        const char* name;
        std::string input;
        Page page;
        Status status;
        std::string said;  // "" for none
    } cases[] = {
        {"blank", "  \t", Page::kNone, Status::kSkipped, ""},
        {"comment", " # later", Page::kNone, Status::kSkipped, ""},
        {"too long", tooLong, Page::kNone, Status::kLoadFailed,
         "line 1: longer than 64 KiB: not an address"},
        {"control character", "http://pan.baidu.com/\x01", Page::kNone, Status::kLoadFailed,
         "line 1: holds a control character (at byte 22): not an address"},
        {"not UTF-8", "http://pan.baidu.com/\xff", Page::kNone, Status::kLoadFailed,
         "line 1: not valid UTF-8 text"},
        {"not http", "javascript:alert(1)", Page::kNone, Status::kLoadFailed,
         "line 1: not an http or https address"},
        {"no rule", "HTTPS://example.com/s", Page::kNone, Status::kNoRule,
         "line 1: no share-site rule for this address"},
        {"resolves", "  http://pan.baidu.com/s/1 ", Page::kResolves, Status::kResolved, ""},
        {"no link", "http://pan.baidu.com/s/1", Page::kNoLink, Status::kNoLink,
         "line 1: no link 下载 on the page"},
        {"link to a script", "http://pan.baidu.com/s/1", Page::kScript, Status::kNoAddress,
         "line 1: the link 下载 on the page leads to javascript:..., not a download address"},
        {"does not load", "http://pan.baidu.com/s/1", Page::kFails, Status::kLoadFailed,
         "line 1: the page did not load: refused"},
        {"times out", "http://pan.baidu.com/s/1", Page::kTimesOut, Status::kTimedOut,
         "line 1: timed out after 2.5 s"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_lines.clear();
        m_said.clear();
        m_ended.reset();
        Make(1, std::chrono::milliseconds(2500), "2.5");
        m_batch->Open();
        m_batch->AddLine(c.input);
        m_batch->EndInput();
        m_batch->Advance();
        View* view = nullptr;
        if (c.page == Page::kNone) {
            EXPECT_TRUE(m_views.empty()) << "a view outlived a run of no page";
        } else {
            ASSERT_EQ(m_views.size(), 1u);
            view = m_views.front();
            EXPECT_EQ(view->navigations.size(), 1u);
        }
        switch (c.page) {
            case Page::kNone:
                break;
            case Page::kResolves:
                view->Resolve(u"http://d.example/file");
                break;
            case Page::kNoLink:
                view->Show({{u"其他", u"http://d.example/other"}});
                break;
            case Page::kScript:
                view->Resolve(u"javascript:void(0)");
                break;
            case Page::kFails:
                view->loadError = "refused";
                view->FailLoad();
                break;
            case Page::kTimesOut: {
                auto deadline = std::find_if(m_clocks.begin(), m_clocks.end(), [](Clock* clock) {
                    return clock->Running() && clock->delay == std::chrono::milliseconds(2500);
                });
                ASSERT_NE(deadline, m_clocks.end());
                (*deadline)->Fire();
                break;
            }
        }
        Pump();
        ASSERT_EQ(m_lines.size(), 1u);
        EXPECT_EQ(m_lines[0].status, c.status);
        EXPECT_EQ(m_said,
                  c.said.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.said});
        EXPECT_EQ(m_ended, c.said.empty() ? 0 : 1);
        if (c.page == Page::kResolves) {
            EXPECT_EQ(m_lines[0].result, "http://d.example/file");
            EXPECT_EQ(m_lines[0].page, "http://pan.baidu.com/s/1") << "white space kept";
        }
    }
}

// A page that is slow to load is given up by the person's deadline alone, however long it is:
// the first clock to go off is that deadline's, and the line says so.
TEST_F(BatchTest, OnlyThePersonsDeadlineGivesUpASlowPage) {
    for (int seconds : {5, 30, 300, 3600}) {
        SCOPED_TRACE(std::to_string(seconds) + " s");
        m_lines.clear();
        m_said.clear();
        m_ended.reset();
        Make(1, std::chrono::seconds(seconds), std::to_string(seconds));
        m_batch->Open();
        m_batch->AddLine(Utf8(Page(1)));
        m_batch->EndInput();
        m_batch->Advance();
        ASSERT_EQ(m_views.size(), 1u);
        Clock* first = nullptr;
        for (Clock* clock : m_clocks)
            if (clock->Running() && (!first || clock->delay < first->delay)) first = clock;
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(first->delay, std::chrono::seconds(seconds));
        first->Fire();
        Pump();
        ASSERT_EQ(m_lines.size(), 1u);
        EXPECT_EQ(m_lines[0].status, Status::kTimedOut);
        EXPECT_EQ(m_said, std::vector<std::string>{"line 1: timed out after " +
                                                   std::to_string(seconds) + " s"});
    }
}

// A line as people paste it loads the address in it, its view given the line's code for that
// page only, and the site rule is the address's, whatever text stands around it.
TEST_F(BatchTest, APastedLineLoadsTheAddressInItWithItsCode) {
    const struct {
        const char* name;
        std::string line;
        std::string page;  // the entry's page
        std::string code;
        Status status;
    } cases[] = {
        {"text and a code", "链接: http://pan.baidu.com/s/1 提取码: ab12 复制",
         "http://pan.baidu.com/s/1", "ab12", Status::kResolved},
        {"bare, after one with a code", "http://pan.baidu.com/s/2", "http://pan.baidu.com/s/2", "",
         Status::kResolved},
        {"code in the query", "http://pan.baidu.com/s/3?pwd=x9x9",
         "http://pan.baidu.com/s/3?pwd=x9x9", "x9x9", Status::kResolved},
        {"the rule is the address's alone", "baidu: https://example.com/s 提取码: ab12",
         "https://example.com/s", "ab12", Status::kNoRule},
        {"text with no address", "baidu 提取码: ab12", "baidu 提取码: ab12", "",
         Status::kLoadFailed},
    };
    Make(1);
    m_batch->Open();
    for (const auto& c : cases) m_batch->AddLine(c.line);
    m_batch->EndInput();
    m_batch->Advance();
    std::size_t loaded = 0;
    for (const auto& c : cases) {
        if (c.status != Status::kResolved) continue;
        SCOPED_TRACE(c.name);
        ASSERT_EQ(m_views.size(), 1u);
        View& view = *m_views.front();
        ASSERT_EQ(view.navigations.size(), ++loaded);
        EXPECT_EQ(Utf8(view.navigations.back()), c.page);
        EXPECT_EQ(Utf8(view.navigationCodes.back()), c.code);
        view.Resolve(u"http://d.example/file");
        Pump();
    }
    ASSERT_EQ(m_lines.size(), std::size(cases));
    for (std::size_t i = 0; i < m_lines.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(m_lines[i].page, cases[i].page);
        EXPECT_EQ(m_lines[i].code, cases[i].code);
        EXPECT_EQ(m_lines[i].status, cases[i].status);
    }
    EXPECT_EQ(m_said, (std::vector<std::string>{"line 4: no share-site rule for this address",
                                                "line 5: not an http or https address"}));
}

// A line that the output cannot take ends the run at once: nothing more is written, no page
// more is loaded.
TEST_F(BatchTest, AnOutputThatFailsEndsTheRun) {
    Make(1);
    m_batch->Open();
    m_batch->AddLine("# first");
    m_batch->AddLine(Utf8(Page(1)));
    m_outputFails = true;
    m_batch->Advance();
    EXPECT_EQ(m_ended, 1);
    EXPECT_TRUE(m_views.empty()) << "the views outlived the run";
    m_batch->AddLine(Utf8(Page(2)));
    m_batch->Advance();
    EXPECT_EQ(m_viewsMade, 1);
}

// Input that could not be read to its end fails the run once every line before is written.
TEST_F(BatchTest, AnInputErrorIsSaidLast) {
    Make(1);
    m_batch->Open();
    m_batch->AddLine("");
    m_batch->EndInput("Input/output error");
    m_batch->Advance();
    ASSERT_EQ(m_lines.size(), 1u);
    EXPECT_EQ(m_said, std::vector<std::string>{"cannot read standard input: Input/output error"});
    EXPECT_EQ(m_ended, 1);
}

}  // namespace

namespace {

// A session's values, to compare.
std::vector<std::string> Values(const resolve::PageSession& session) {
    return {session.documentAddress, session.userAgent, session.cookie};
}

// The session of a page is asked for only when the batch asks for sessions, while the page
// is still unparked, for the address handed over; the page's line waits for it, and so does
// its view's next page (the next navigation empties the view's data). A browser that can't
// tell gives its line at once, without a session.
TEST_F(BatchTest, TheSessionIsAskedOnlyWhenWantedAndBeforeThePageGoes) {
    const resolve::PageSession session{"http://pan.baidu.com/s/1?after=redirect", "Agent/1.0",
                                       "sid=abc; lang=zh"};
    const struct {
        const char* name;
        bool askSessions;
        bool browserTells;
    } cases[] = {
        {"not asked", false, true},
        {"asked", true, true},
        {"asked of a browser that can't tell", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_lines.clear();
        m_resolved.clear();
        m_ended.reset();
        Make(1);
        if (c.askSessions) m_batch->AskSessions();
        m_batch->Open();
        m_batch->AddLine(Utf8(Page(1)));
        m_batch->AddLine(Utf8(Page(2)));
        m_batch->EndInput();
        m_batch->Advance();
        View* view = ViewOf(Page(1));
        ASSERT_NE(view, nullptr);
        view->noSessions = !c.browserTells;
        view->session = session;
        view->Resolve(Address(1));
        Pump();
        const bool waits = c.askSessions && c.browserTells;
        if (waits) {
            ASSERT_EQ(view->sessionRequests.size(), 1u);
            EXPECT_EQ(view->sessionRequests[0].address, Address(1));
            EXPECT_FALSE(view->sessionRequests[0].afterPark)
                << "asked once the page had gone, its cookies with it";
            EXPECT_TRUE(m_lines.empty()) << "the line came before its session";
            EXPECT_TRUE(m_resolved.empty());
            EXPECT_EQ(view->navigations.size(), 1u)
                << "the view went on to the next page before its session was read";
            view->AnswerSession();
            Pump();
        }
        EXPECT_TRUE(view->sessionRequests.empty());
        ASSERT_EQ(m_lines.size(), 1u);
        EXPECT_EQ(m_lines[0].status, Status::kResolved);
        EXPECT_EQ(m_lines[0].result, "http://d.example/1");
        EXPECT_EQ(m_lines[0].session.has_value(), waits);
        if (waits) {
            EXPECT_EQ(Values(*m_lines[0].session), Values(session));
        }
        EXPECT_EQ(m_resolved, std::vector<std::string>{"line 1"});
        ASSERT_EQ(ViewOf(Page(2)), view) << "the next page did not follow";
        view->Resolve(Address(2));
        Pump();
        if (waits) view->AnswerSession();
        Pump();
        EXPECT_EQ(m_lines.size(), 2u);
        EXPECT_EQ(m_ended, 0);
    }
}

// Pages resolve in whatever order their sessions come: each is told as resolved at once (so
// that it can be handed on while it is fresh), and the lines still come in input order.
TEST_F(BatchTest, SessionsComingOutOfOrderKeepTheLinesInOrder) {
    Make(3);
    m_batch->AskSessions();
    m_batch->Open();
    for (int i = 1; i <= 3; ++i) m_batch->AddLine(Utf8(Page(i)));
    m_batch->EndInput();
    m_batch->Advance();
    for (int i = 1; i <= 3; ++i) {
        View* view = ViewOf(Page(i));
        ASSERT_NE(view, nullptr) << "page " << i;
        view->session = {"http://pan.baidu.com/s/" + std::to_string(i), "Agent",
                         "n=" + std::to_string(i)};
        view->Resolve(Address(i));
    }
    Pump();
    ViewOf(Page(3))->AnswerSession();
    ViewOf(Page(2))->AnswerSession();
    Pump();
    EXPECT_EQ(m_resolved, (std::vector<std::string>{"line 3", "line 2"}));
    EXPECT_TRUE(m_lines.empty()) << "a line came before line 1";
    ViewOf(Page(1))->AnswerSession();
    Pump();
    ASSERT_EQ(m_lines.size(), 3u);
    for (int i = 1; i <= 3; ++i) {
        SCOPED_TRACE(i);
        const Line& line = m_lines[static_cast<std::size_t>(i - 1)];
        EXPECT_EQ(line.where, "line " + std::to_string(i));
        ASSERT_TRUE(line.session);
        EXPECT_EQ(line.session->cookie, "n=" + std::to_string(i));
    }
    EXPECT_EQ(m_ended, 0);
}

// What comes between the question and its answer: the page's process ending does not take
// the session with it; the engine's end does, and the page is taken again; the deadline ends
// the page as ever.
TEST_F(BatchTest, WhileTheSessionIsOnItsWay) {
    enum class Then { kPageEnds, kEngineEnds, kDeadline };
    const struct {
        const char* name;
        Then then;
        Status status;
        int viewsMade;
    } cases[] = {
        {"the parked page's process ends", Then::kPageEnds, Status::kResolved, 1},
        {"the engine ends", Then::kEngineEnds, Status::kResolved, 2},
        {"the deadline passes", Then::kDeadline, Status::kTimedOut, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_lines.clear();
        m_ended.reset();
        m_viewsMade = 0;
        Make(1, std::chrono::seconds(45), "45");
        m_batch->AskSessions();
        m_batch->Open();
        m_batch->AddLine(Utf8(Page(1)));
        m_batch->EndInput();
        m_batch->Advance();
        View* view = ViewOf(Page(1));
        ASSERT_NE(view, nullptr);
        view->session = {"http://pan.baidu.com/s/1", "Agent", "sid=1"};
        view->Resolve(Address(1));
        ASSERT_EQ(view->sessionRequests.size(), 1u);
        switch (c.then) {
            case Then::kPageEnds:
                view->EndOnItsOwn();
                Pump();
                view->AnswerSession();
                break;
            case Then::kEngineEnds:
                view->EndEngine("it crashed");
                Pump();
                // The fresh view the page is taken again by.
                view = ViewOf(Page(1));
                ASSERT_NE(view, nullptr);
                view->session = {"http://pan.baidu.com/s/1", "Agent", "sid=2"};
                view->Resolve(Address(1));
                view->AnswerSession();
                break;
            case Then::kDeadline: {
                const auto deadline = std::find_if(m_clocks.begin(), m_clocks.end(), [](Clock* t) {
                    return t->Running() && t->delay == std::chrono::seconds(45);
                });
                ASSERT_NE(deadline, m_clocks.end());
                (*deadline)->Fire();
                // An answer that comes late changes nothing.
                if (!view->sessionRequests.empty()) view->AnswerSession();
                break;
            }
        }
        Pump();
        ASSERT_EQ(m_lines.size(), 1u);
        EXPECT_EQ(m_lines[0].status, c.status);
        EXPECT_EQ(m_lines[0].session.has_value(), c.status == Status::kResolved);
        EXPECT_EQ(m_viewsMade, c.viewsMade);
    }
}

// A session value that holds a line break (or any other control character) could add lines
// to aria2's input file: it is left out, named by what it is, never by its value, and the
// others are kept.
TEST_F(BatchTest, ASessionValueThatCouldBreakALineIsLeftOut) {
    const struct {
        const char* name;
        resolve::PageSession given;
        resolve::PageSession kept;
        std::vector<std::string> said;
    } cases[] = {
        {"clean", {"http://s/1", "Agent", "a=b"}, {"http://s/1", "Agent", "a=b"}, {}},
        {"a cookie with a line feed",
         {"http://s/1", "Agent", "a=b\nreferer=http://evil"},
         {"http://s/1", "Agent", ""},
         {"cookie"}},
        {"a referer with a carriage return",
         {"http://s/1\r\nheader=X: y", "Agent", "a=b"},
         {"", "Agent", "a=b"},
         {"referer"}},
        {"a user agent with a tab and a C1 line break",
         {"http://s/1", "Agent\t\xC2\x85x", "a=b"},
         {"http://s/1", "", "a=b"},
         {"user agent"}},
        {"all three", {"\n", "\r", "\x7F"}, {"", "", ""}, {"referer", "user agent", "cookie"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_lines.clear();
        m_said.clear();
        m_ended.reset();
        Make(1);
        m_batch->AskSessions();
        m_batch->Open();
        m_batch->AddLine(Utf8(Page(1)));
        m_batch->EndInput();
        m_batch->Advance();
        View* view = ViewOf(Page(1));
        ASSERT_NE(view, nullptr);
        view->session = c.given;
        view->Resolve(Address(1));
        view->AnswerSession();
        Pump();
        ASSERT_EQ(m_lines.size(), 1u);
        ASSERT_TRUE(m_lines[0].session);
        EXPECT_EQ(Values(*m_lines[0].session), Values(c.kept));
        std::vector<std::string> said;
        for (const std::string& name : c.said)
            said.push_back("line 1: the page's " + name +
                           " holds a line break or another control character: left out");
        EXPECT_EQ(m_said, said);
        EXPECT_EQ(m_ended, 0) << "the page resolved all the same";
    }
}

}  // namespace

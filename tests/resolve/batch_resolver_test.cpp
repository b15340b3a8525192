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
    std::vector<std::string> m_said;
    std::size_t m_written = 0;
    std::optional<int> m_ended;
    bool m_outputFails = false;
    std::unique_ptr<resolve::BatchResolver> m_batch;

  private:
    bool WriteLine(const BatchEntry& entry) override {
        EXPECT_FALSE(m_ended) << "written after the run ended";
        if (m_outputFails) return false;
        m_lines.push_back({entry.where, entry.page, entry.status, entry.result, entry.error});
        return true;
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

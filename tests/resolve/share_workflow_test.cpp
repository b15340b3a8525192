// The share workflow over the scripted stand-in browser: what it sends the browser to, which
// rule it asks with, which answers it takes and drops, what it hands over, and when the window
// is told that a page is loading.
#include "resolve/share_workflow.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "browser_doubles.h"

namespace {

using resolve::Link;
using tessvarn_test::ManualTimer;
using tessvarn_test::ScriptedBrowser;

class Window : public resolve::ShareClient {
  public:
    std::u16string address;
    std::vector<std::u16string> handedOver;
    std::vector<bool> loading;      // every change told, in order
    std::vector<std::string> told;  // "hand over" and "finished", in order
    std::function<void(const std::u16string&)> onHandOver;

    std::u16string PageAddress() const override { return address; }
    void HandOver(const std::u16string& href) override {
        handedOver.push_back(href);
        told.push_back("hand over");
        if (onHandOver) onHandOver(href);
    }
    void Loading(bool on) override { loading.push_back(on); }
    void Finished(const resolve::ShareResult& result) override {
        told.push_back("finished");
        finished.push_back(result);
        if (onFinished) onFinished(result);
    }

    std::vector<resolve::ShareResult> finished;  // every outcome told, in order
    std::function<void(const resolve::ShareResult&)> onFinished;
};

// A workflow over a stand-in browser and a stand-in window.
struct Rig {
    void Navigate(const std::u16string& address) {
        m_window.address = address;
        m_workflow.Navigate(address);
    }

    ScriptedBrowser m_browser;
    Window m_window;
    tessvarn_test::ManualTimer m_stuckTimer;
    tessvarn_test::ManualTimer m_loadTimer;
    resolve::ShareWorkflow m_workflow{m_browser, m_window, m_stuckTimer, m_loadTimer};
};

class WorkflowTest : public ::testing::Test, protected Rig {};

const std::vector<Link> kPage = {
    {u"下载", u"http://d.example/first"},          {u"普通下载", u"http://d.example/by-115"},
    {u" 下载", u"http://d.example/leading-space"}, {u"x", u"http://dl.example/by-target"},
    {u"下载", u"http://d.example/last"},           {u"other", u"http://d.example/other"},
};

// The rule is taken for the page address as it stands when the document completes, and of the
// links that pass it the last one is handed over, once.
TEST_F(WorkflowTest, TheRuleOfTheAddressAtCompletionPicksTheLastQualifyingLink) {
    const struct {
        const char* name;
        std::u16string clicked, atCompletion;
        std::vector<std::u16string> handedOver;
    } cases[] = {
        {"row 4, two qualifying links",
         u"http://pan.baidu.com/s/1",
         u"http://pan.baidu.com/s/1",
         {u"http://d.example/last"}},
        {"row 1", u"http://115.com/s", u"http://115.com/s", {u"http://d.example/by-115"}},
        {"row 5 by target",
         u"http://kuai.example/s",
         u"http://kuai.example/s",
         {u"http://dl.example/by-target"}},
        {"edited to another row while loading",
         u"http://kuai.example/s",
         u"http://baidu/s",
         {u"http://d.example/last"}},
        {"edited to no row while loading", u"http://baidu/s", u"http://example/s", {}},
        {"a row that no link passes", u"http://good.example/s", u"http://good.example/s", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_window.handedOver.clear();
        m_browser.page = kPage;
        Navigate(c.clicked);
        EXPECT_EQ(m_browser.navigations.back(), c.clicked);
        m_window.address = c.atCompletion;
        m_browser.CompleteDocument();
        const resolve::SiteRule* rule = resolve::MatchSiteRule(c.atCompletion);
        if (!rule) {
            EXPECT_TRUE(m_browser.open.empty()) << "a page without a rule was read";
            continue;
        }
        ASSERT_EQ(m_browser.open.size(), 1u);
        EXPECT_EQ(m_browser.open[0].rule, rule);
        m_browser.AnswerAll();
        EXPECT_EQ(m_window.handedOver, c.handedOver);
    }
}

TEST_F(WorkflowTest, TheAddressGoesToTheBrowserExactlyAsItStands) {
    for (const std::u16string& address :
         {std::u16string(), std::u16string(u" http://115.com "), std::u16string(u"baidu"),
          std::u16string(u"http://a/\U0001F600?q=下载")}) {
        Navigate(address);
        EXPECT_EQ(m_browser.navigations.back(), address);
    }
    EXPECT_EQ(m_browser.navigations.size(), 4u);
}

// A page with frames raises a notification per document (as some engines do): each one reads
// the page again, only the answer to the latest counts, and the end is the same.
TEST_F(WorkflowTest, OnlyTheAnswerForTheLatestDocumentCounts) {
    Navigate(u"http://baidu/s");
    m_browser.page = {{u"下载", u"http://d/frame-time"}};
    m_browser.CompleteDocument();
    m_browser.CompleteDocument();
    m_browser.page = {{u"下载", u"http://d/page"}};
    m_browser.CompleteDocument();
    ASSERT_EQ(m_browser.open.size(), 3u);
    // Answered out of order: the older two are dropped whenever they come.
    m_browser.Answer(2);
    m_browser.AnswerAll();
    EXPECT_EQ(m_window.handedOver, std::vector<std::u16string>{u"http://d/page"});
}

TEST_F(WorkflowTest, ANewerNavigationDropsTheAnswerForTheOlderPage) {
    m_browser.page = {{u"下载", u"http://d/old"}};
    Navigate(u"http://baidu/old");
    m_browser.CompleteDocument();
    Navigate(u"http://baidu/new");
    m_browser.AnswerAll();
    EXPECT_TRUE(m_window.handedOver.empty());
    m_browser.page = {{u"下载", u"http://d/new"}};
    m_browser.CompleteDocument();
    m_browser.AnswerAll();
    EXPECT_EQ(m_window.handedOver, std::vector<std::u16string>{u"http://d/new"});
}

TEST_F(WorkflowTest, AnUnreadablePageOrARefusedAddressChangesNothing) {
    m_browser.page = kPage;
    Navigate(u"http://baidu/s");
    m_browser.CompleteDocument();
    m_browser.AnswerUnreadable();
    m_browser.refuse = true;
    Navigate(u"http://baidu/refused");
    m_browser.CompleteDocument();  // a late notification of the page before
    m_browser.AnswerUnreadable();
    EXPECT_TRUE(m_window.handedOver.empty());
}

// The window hears "loading" from the navigation's start until its page completes, fails or
// is refused; a second navigation while one loads changes nothing it hears.
TEST_F(WorkflowTest, TheWindowHearsWhileAPageLoads) {
    const struct {
        const char* name;
        std::function<void(Rig&)> steps;
        std::vector<bool> heard;
    } cases[] = {
        {"completes",
         [](Rig& t) {
             t.Navigate(u"http://example/");
             t.m_browser.CompleteDocument();
         },
         {true, false}},
        {"fails",
         [](Rig& t) {
             t.Navigate(u"http://example/");
             t.m_browser.FailLoad();
         },
         {true, false}},
        {"replaced by a newer navigation, which completes",
         [](Rig& t) {
             t.Navigate(u"http://example/1");
             t.Navigate(u"http://example/2");
             t.m_browser.CompleteDocument();
         },
         {true, false}},
        {"refused",
         [](Rig& t) {
             t.m_browser.refuse = true;
             t.Navigate(u"http://example/");
         },
         {}},
        {"a refused navigation after a started one ends the cue",
         [](Rig& t) {
             t.Navigate(u"http://example/1");
             t.m_browser.refuse = true;
             t.Navigate(u"http://example/2");
         },
         {true, false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig t;
        c.steps(t);
        EXPECT_EQ(t.m_window.loading, c.heard);
    }
}

// The window's hand-over may start a new navigation from inside the answer (the person's
// press arrives while Text2 is being set); the answer is over and nothing of it comes again.
TEST_F(WorkflowTest, AHandOverThatNavigatesAgainEndsItsAnswer) {
    m_browser.page = kPage;
    m_window.onHandOver = [this](const std::u16string&) { m_workflow.Navigate(u"http://baidu/2"); };
    Navigate(u"http://baidu/1");
    m_browser.CompleteDocument();
    m_browser.CompleteDocument();
    m_browser.Answer(1);
    m_browser.Answer(0);
    EXPECT_EQ(m_window.handedOver, std::vector<std::u16string>{u"http://d.example/last"});
    EXPECT_EQ(m_browser.navigations.back(), u"http://baidu/2");
}

// However a page ends, the window is told once that it is done with, after the hand-over if
// there is one; the end of a page done with tells nothing more.
TEST_F(WorkflowTest, TheWindowIsToldOnceWhenThePageIsDoneWith) {
    using Told = std::vector<std::string>;
    const struct {
        const char* name;
        const char16_t* address;
        std::function<void(ScriptedBrowser&)> end;
        Told told;
    } cases[] = {
        {"handed over",
         u"http://baidu/s",
         [](ScriptedBrowser& b) {
             b.CompleteDocument();
             b.AnswerAll();
         },
         {"hand over", "finished"}},
        {"no rule",
         u"http://example/s",
         [](ScriptedBrowser& b) { b.CompleteDocument(); },
         {"finished"}},
        {"no link",
         u"http://115.com/s",
         [](ScriptedBrowser& b) {
             b.page = {{u"下载", u"http://d.example/x"}};
             b.CompleteDocument();
             b.AnswerAll();
         },
         {"finished"}},
        // A document committed since the links were asked for is read in its turn.
        {"unreadable",
         u"http://baidu/s",
         [](ScriptedBrowser& b) {
             b.CompleteDocument();
             b.AnswerUnreadable();
         },
         {}},
        {"failed", u"http://baidu/s", [](ScriptedBrowser& b) { b.FailLoad(); }, {"finished"}},
        {"ended while loading",
         u"http://baidu/s",
         [](ScriptedBrowser& b) {
             b.CommitLoad();
             b.EndOnItsOwn();
         },
         {"finished"}},
        {"ended while read",
         u"http://baidu/s",
         [](ScriptedBrowser& b) {
             b.CompleteDocument();
             b.EndOnItsOwn();
             b.AnswerAll();
         },
         {"finished"}},
        {"refused", u"http://baidu/s", [](ScriptedBrowser&) {}, {"finished"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.m_browser.page = kPage;
        rig.m_browser.refuse = std::string(c.name) == "refused";
        rig.Navigate(c.address);
        c.end(rig.m_browser);
        EXPECT_EQ(rig.m_window.told, c.told);
        // The page stops answering and is ended: a press that is over is told nothing more,
        // one still waiting for its page ends there.
        rig.m_browser.ChangeResponsiveness(false);
        rig.m_stuckTimer.Fire();
        EXPECT_EQ(rig.m_window.told, c.told.empty() ? Told{"finished"} : c.told);
    }
}

// A navigation asked for before the page was done with takes its place, and the press before
// is told first; one that the hand-over itself asks for comes after the resolved press.
TEST_F(WorkflowTest, EachPressIsToldInTheOrderMade) {
    using Status = resolve::ShareResult::Status;
    m_browser.page = kPage;
    Navigate(u"http://baidu/1");
    Navigate(u"http://baidu/2");
    m_browser.CompleteDocument();
    EXPECT_EQ(m_window.told, std::vector<std::string>{"finished"});
    m_browser.AnswerAll();
    EXPECT_EQ(m_window.told, (std::vector<std::string>{"finished", "hand over", "finished"}));

    m_window.told.clear();
    m_window.finished.clear();
    m_window.onHandOver = [this](const std::u16string&) {
        m_window.onHandOver = nullptr;
        Navigate(u"http://example/3");
    };
    m_browser.page = kPage;  // the page before was parked
    Navigate(u"http://baidu/4");
    m_browser.CompleteDocument();
    m_browser.AnswerAll();
    EXPECT_EQ(m_window.told, (std::vector<std::string>{"hand over", "finished"}));
    m_browser.CompleteDocument();  // the page the hand-over went to, with no rule
    EXPECT_EQ(m_window.told, (std::vector<std::string>{"hand over", "finished", "finished"}));
    ASSERT_EQ(m_window.finished.size(), 2u);
    EXPECT_EQ(m_window.finished[0].status, Status::kResolved);
    EXPECT_EQ(m_window.finished[1].status, Status::kNoRule);
}

TEST(Workflow, LetsGoOfTheBrowserWhenDestroyed) {
    ScriptedBrowser browser;
    Window window;
    ManualTimer timer, loadTimer;
    {
        resolve::ShareWorkflow workflow(browser, window, timer, loadTimer);
        workflow.Navigate(u"http://baidu/");
    }
    browser.page = kPage;
    browser.CompleteDocument();
    EXPECT_TRUE(browser.open.empty());
    EXPECT_TRUE(window.loading == std::vector<bool>{true});
    EXPECT_FALSE(timer.Running());
    EXPECT_FALSE(loadTimer.Running());
}

TEST_F(WorkflowTest, EditingThePageAddressGetsTheBrowserReady) {
    m_workflow.PageAddressEdited();
    EXPECT_EQ(m_browser.prepared, 1);
    EXPECT_TRUE(m_browser.navigations.empty());
}

// A page whose process has stopped answering never stands in the way of the next one: a
// navigation asked for then ends it first, and one that waits behind it when it is found
// unresponsive goes ahead on a fresh process.
TEST_F(WorkflowTest, AStuckPageIsEndedForTheNextNavigation) {
    const struct {
        const char* name;
        std::function<void(Rig&)> stuck;  // how the first page got stuck
    } cases[] = {
        {"known to be stuck when the navigation is asked for",
         [](Rig& t) {
             t.Navigate(u"http://stuck/");
             t.m_browser.CommitLoad();
             t.m_browser.ChangeResponsiveness(false);
             t.Navigate(u"http://baidu/next");
         }},
        {"found stuck while the navigation waits",
         [](Rig& t) {
             t.Navigate(u"http://stuck/");
             t.m_browser.CommitLoad();
             t.m_browser.CompleteDocument();
             t.Navigate(u"http://baidu/next");
             t.m_browser.ChangeResponsiveness(false);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig t;
        c.stuck(t);
        EXPECT_EQ(t.m_browser.pagesEnded, 1);
        EXPECT_EQ(t.m_browser.navigations.back(), u"http://baidu/next");
        EXPECT_FALSE(t.m_stuckTimer.Running());
        // The next page is served by the fresh process and resolves as usual.
        t.m_browser.page = kPage;
        t.m_browser.CommitLoad();
        t.m_browser.CompleteDocument();
        t.m_browser.AnswerAll();
        EXPECT_EQ(t.m_window.handedOver, std::vector<std::u16string>{u"http://d.example/last"});
        EXPECT_EQ(t.m_window.loading.back(), false);
    }
}

// A page that stops answering is given kStuckLoadingPageEndsAfter while it loads and
// kStuckPageEndsAfter once it has been read (or needs no reading), and ended unless it answers
// again before then; a page that ends while loading counts as one that did not load. One that
// is being read is left to it (reading a heavy page holds its process for long stretches).
TEST_F(WorkflowTest, APageThatGoesOnNotAnsweringIsEndedAfterAWhileUnlessItIsBeingRead) {
    // Stuck while loading, with no further press.
    Navigate(u"http://baidu/s");
    m_browser.CommitLoad();
    m_browser.ChangeResponsiveness(false);
    ASSERT_TRUE(m_stuckTimer.Running()) << "a stuck loading page was left to run";
    EXPECT_EQ(m_stuckTimer.delay, resolve::ShareWorkflow::kStuckLoadingPageEndsAfter);
    m_browser.ChangeResponsiveness(true);
    EXPECT_FALSE(m_stuckTimer.Running());
    m_browser.ChangeResponsiveness(false);
    ASSERT_TRUE(m_stuckTimer.Fire());
    EXPECT_EQ(m_browser.pagesEnded, 1);
    EXPECT_EQ(m_window.loading, (std::vector<bool>{true, false}));
    EXPECT_FALSE(m_loadTimer.Running());
    EXPECT_EQ(m_browser.navigations.size(), 1u) << "an ended page is not loaded again";

    // Busy while it is read, then stuck once it has been read.
    Navigate(u"http://baidu/s2");
    m_browser.CommitLoad();
    m_browser.page = kPage;
    m_browser.CompleteDocument();
    m_browser.ChangeResponsiveness(false);
    EXPECT_FALSE(m_stuckTimer.Running()) << "a page being read was put on the clock";
    m_browser.AnswerAll();
    EXPECT_EQ(m_window.handedOver, std::vector<std::u16string>{u"http://d.example/last"});
    ASSERT_TRUE(m_stuckTimer.Running());
    EXPECT_EQ(m_stuckTimer.delay, resolve::ShareWorkflow::kStuckPageEndsAfter);
    ASSERT_TRUE(m_stuckTimer.Fire());
    EXPECT_EQ(m_browser.pagesEnded, 2);
    EXPECT_EQ(m_window.loading.back(), false);

    // A page without a rule is not read: it is on the clock when it completes.
    Navigate(u"http://example/no-rule");
    m_browser.CommitLoad();
    m_browser.ChangeResponsiveness(false);
    m_browser.CompleteDocument();
    EXPECT_EQ(m_stuckTimer.delay, resolve::ShareWorkflow::kStuckPageEndsAfter)
        << "a completed page keeps the allowance of a loading one";
    ASSERT_TRUE(m_stuckTimer.Fire());
    EXPECT_EQ(m_browser.pagesEnded, 3);
    EXPECT_TRUE(m_browser.open.empty());
    EXPECT_EQ(m_window.loading.back(), false);
}

// A navigation has kLoadDeadline to complete. One that has not by then is ended, its busy cue
// ends and nothing is handed over; one that completes, fails or is refused in time stops the
// clock, and a newer navigation starts it afresh.
TEST_F(WorkflowTest, ALoadThatDoesNotCompleteByTheDeadlineIsEnded) {
    const struct {
        const char* name;
        std::function<void(Rig&)> steps;
        bool ended;
    } cases[] = {
        {"nothing arrives", [](Rig& t) { t.Navigate(u"http://baidu/s"); }, true},
        {"the document arrives, the page never completes",
         [](Rig& t) {
             t.Navigate(u"http://baidu/s");
             t.m_browser.CommitLoad();
         },
         true},
        {"a newer navigation that never completes",
         [](Rig& t) {
             t.Navigate(u"http://baidu/1");
             t.Navigate(u"http://baidu/2");
         },
         true},
        {"completes",
         [](Rig& t) {
             t.Navigate(u"http://baidu/s");
             t.m_browser.CompleteDocument();
         },
         false},
        {"fails",
         [](Rig& t) {
             t.Navigate(u"http://baidu/s");
             t.m_browser.FailLoad();
         },
         false},
        {"its process ends on its own",
         [](Rig& t) {
             t.Navigate(u"http://baidu/s");
             t.m_browser.CommitLoad();
             t.m_browser.EndOnItsOwn();
         },
         false},
        {"refused",
         [](Rig& t) {
             t.Navigate(u"http://baidu/s");
             t.m_browser.refuse = true;
             t.Navigate(u"http://baidu/refused");
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig t;
        t.m_browser.page = kPage;
        c.steps(t);
        EXPECT_EQ(t.m_loadTimer.Running(), c.ended);
        if (!c.ended) continue;
        EXPECT_EQ(t.m_loadTimer.delay, resolve::ShareWorkflow::kLoadDeadline);
        const std::size_t sent = t.m_browser.navigations.size();
        ASSERT_TRUE(t.m_loadTimer.Fire());
        EXPECT_EQ(t.m_browser.pagesEnded, 1);
        EXPECT_EQ(t.m_window.loading, (std::vector<bool>{true, false}));
        EXPECT_EQ(t.m_browser.navigations.size(), sent) << "an ended load is not tried again";
        EXPECT_FALSE(t.m_stuckTimer.Running());
        EXPECT_TRUE(t.m_window.handedOver.empty());
        // The next press resolves as usual.
        t.m_browser.page = kPage;
        t.Navigate(u"http://baidu/next");
        EXPECT_TRUE(t.m_loadTimer.Running());
        t.m_browser.CommitLoad();
        t.m_browser.CompleteDocument();
        EXPECT_FALSE(t.m_loadTimer.Running());
        t.m_browser.AnswerAll();
        EXPECT_EQ(t.m_window.handedOver, std::vector<std::u16string>{u"http://d.example/last"});
    }
}

// Once its links have been read (or there is nothing to read), a page is parked: nothing of it
// runs any more. Not before: a frame that completes after the main document has its links
// read first, and only the answer to the latest read parks it.
TEST_F(WorkflowTest, APageIsParkedOnceItsLinksHaveBeenRead) {
    m_browser.page = kPage;
    Navigate(u"http://baidu/s");
    m_browser.CommitLoad();
    m_browser.CompleteDocument();
    m_browser.CompleteDocument();  // a frame that completed after the main document
    EXPECT_EQ(m_browser.parked, 0) << "parked while it was read";
    m_browser.Answer(0);
    EXPECT_EQ(m_browser.parked, 0) << "parked on the answer to an older read";
    m_browser.Answer(0);
    EXPECT_EQ(m_browser.parked, 1);
    EXPECT_EQ(m_window.handedOver, std::vector<std::u16string>{u"http://d.example/last"});

    // No rule: parked all the same. Unreadable links mean another document has come since,
    // which is read in its turn: nothing is parked before it has been.
    Navigate(u"http://baidu/unreadable");
    m_browser.CompleteDocument();
    m_browser.AnswerUnreadable();
    EXPECT_EQ(m_browser.parked, 1);
    m_browser.CompleteDocument();
    m_browser.Answer(0);
    EXPECT_EQ(m_browser.parked, 2);
    Navigate(u"http://example/no-rule");
    m_browser.CompleteDocument();
    EXPECT_EQ(m_browser.parked, 3);

    // A press that comes with the hand-over is not parked: the page is parked before it.
    m_browser.page = kPage;
    m_window.onHandOver = [this](const std::u16string&) { m_workflow.Navigate(u"http://baidu/2"); };
    Navigate(u"http://baidu/1");
    m_browser.CompleteDocument();
    m_browser.Answer(0);
    EXPECT_EQ(m_browser.parked, 4);
    EXPECT_EQ(m_browser.navigations.back(), u"http://baidu/2");
    EXPECT_TRUE(m_loadTimer.Running());
}

// A page whose process ends of its own accord (a crash, its memory limit) ends its load and
// whatever was asked of it; a navigation it had not taken up yet goes to a fresh process.
TEST_F(WorkflowTest, APageThatEndsOnItsOwnLeavesTheWorkflowReady) {
    m_browser.page = kPage;
    Navigate(u"http://baidu/1");
    m_browser.CommitLoad();
    m_browser.CompleteDocument();
    m_browser.EndOnItsOwn();
    m_browser.page = kPage;
    m_browser.AnswerAll();  // an answer from before the end is not taken
    EXPECT_TRUE(m_window.handedOver.empty());

    Navigate(u"http://baidu/2");
    EXPECT_EQ(m_window.loading.back(), true);
    m_browser.CommitLoad();
    m_browser.EndOnItsOwn();
    EXPECT_EQ(m_window.loading.back(), false);

    Navigate(u"http://baidu/3");
    m_browser.EndOnItsOwn();  // before the new document arrived
    EXPECT_EQ(m_browser.navigations.back(), u"http://baidu/3");
    EXPECT_EQ(m_browser.navigations.size(), 4u);
    EXPECT_EQ(m_window.loading.back(), true);
}

// Every press is told exactly one outcome, after whatever it hands over, so that a front end
// can tell "no link" from "not yet": the page's own outcome, or that a newer press or the
// caller's deadline came first.
TEST(WorkflowOutcomes, EachPressIsToldOneOutcome) {
    using Status = resolve::ShareResult::Status;
    struct Told {
        Status status;
        std::u16string address;
        std::string error;
        bool operator==(const Told&) const = default;
    };
    const struct {
        const char* name;
        std::function<void(Rig&)> steps;
        std::vector<Told> told;
        int pagesEnded = 0;
    } cases[] = {
        {"resolved: the last qualifying link",
         [](Rig& t) {
             t.Navigate(u"http://pan.baidu.com/s/1");
             t.m_browser.CompleteDocument();
             EXPECT_TRUE(t.m_window.finished.empty()) << "told before the links arrived";
             t.m_browser.AnswerAll();
         },
         {{Status::kResolved, u"http://d.example/last", ""}}},
        {"no rule for the address at completion",
         [](Rig& t) {
             t.Navigate(u"http://example/s");
             t.m_browser.CompleteDocument();
         },
         {{Status::kNoRule, u"", ""}}},
        {"no link passes the rule",
         [](Rig& t) {
             t.Navigate(u"http://good.example/s");
             t.m_browser.CompleteDocument();
             t.m_browser.AnswerAll();
         },
         {{Status::kNoLink, u"", ""}}},
        {"the load fails, in the engine's words",
         [](Rig& t) {
             t.m_browser.loadError = "Could not connect: Connection refused";
             t.Navigate(u"http://baidu/s");
             t.m_browser.FailLoad();
         },
         {{Status::kLoadFailed, u"", "Could not connect: Connection refused"}}},
        {"the browser refuses the address",
         [](Rig& t) {
             t.m_browser.refuse = true;
             t.Navigate(u"http://baidu/s");
         },
         {{Status::kLoadFailed, u"", "the browser refused the address"}}},
        {"the page's process ends while it loads",
         [](Rig& t) {
             t.Navigate(u"http://baidu/s");
             t.m_browser.CommitLoad();
             t.m_browser.EndOnItsOwn();
         },
         {{Status::kLoadFailed, u"",
           "the page's process ended (it crashed or went over its memory limit)"}}},
        {"a process that ends before taking the page up is not the page's end",
         [](Rig& t) {
             t.Navigate(u"http://baidu/s");
             t.m_browser.EndOnItsOwn();
             EXPECT_EQ(t.m_browser.navigations.size(), 2u) << "not sent again";
             t.m_browser.page = kPage;
             t.m_browser.CompleteDocument();
             t.m_browser.AnswerAll();
         },
         {{Status::kResolved, u"http://d.example/last", ""}}},
        {"the engine ends before the page arrives: the page is not sent again",
         [](Rig& t) {
             t.Navigate(u"http://baidu/s");
             t.m_browser.EndEngine("the browser engine ended (signal 5)");
             EXPECT_EQ(t.m_browser.navigations.size(), 1u) << "sent again";
             t.m_browser.page = kPage;
             t.m_browser.CompleteDocument();  // too late: nothing more is told
             t.m_browser.AnswerAll();
         },
         {{Status::kLoadFailed, u"", "the browser engine ended (signal 5)"}}},
        {"the engine ends while the page is read: its answer is not taken",
         [](Rig& t) {
             t.Navigate(u"http://baidu/s");
             t.m_browser.CompleteDocument();
             t.m_browser.EndEngine("the browser engine ended");
             t.m_browser.page = kPage;
             t.m_browser.AnswerAll();
             EXPECT_TRUE(t.m_window.handedOver.empty());
         },
         {{Status::kLoadFailed, u"", "the browser engine ended"}}},
        {"an unreadable answer waits for the next document",
         [](Rig& t) {
             t.Navigate(u"http://baidu/s");
             t.m_browser.CompleteDocument();
             t.m_browser.AnswerUnreadable();
             EXPECT_TRUE(t.m_window.finished.empty());
             t.m_browser.CompleteDocument();
             t.m_browser.AnswerAll();
         },
         {{Status::kResolved, u"http://d.example/last", ""}}},
        {"timed out while loading: the page is ended",
         [](Rig& t) {
             t.Navigate(u"http://baidu/s");
             t.m_workflow.TimeOut();
             t.m_browser.CompleteDocument();  // too late: nothing more is told
             t.m_browser.AnswerAll();
         },
         {{Status::kTimedOut, u"", ""}},
         1},
        {"timed out while being read: a late answer changes nothing",
         [](Rig& t) {
             t.Navigate(u"http://baidu/s");
             t.m_browser.CompleteDocument();
             t.m_workflow.TimeOut();
             t.m_browser.page = kPage;
             t.m_browser.AnswerAll();
             EXPECT_TRUE(t.m_window.handedOver.empty());
         },
         {{Status::kTimedOut, u"", ""}},
         1},
        {"a deadline after the outcome does nothing",
         [](Rig& t) {
             t.Navigate(u"http://example/s");
             t.m_browser.CompleteDocument();
             t.m_workflow.TimeOut();
         },
         {{Status::kNoRule, u"", ""}}},
        {"replaced by a newer press, which resolves",
         [](Rig& t) {
             t.Navigate(u"http://baidu/1");
             t.m_browser.CompleteDocument();
             t.Navigate(u"http://baidu/2");
             t.m_browser.AnswerAll();  // the answer for the first page
             t.m_browser.CompleteDocument();
             t.m_browser.AnswerAll();
         },
         {{Status::kReplaced, u"", ""}, {Status::kResolved, u"http://d.example/last", ""}}},
        {"a told page is parked: a later document of it hands over nothing, told nothing",
         [](Rig& t) {
             t.Navigate(u"http://baidu/s");
             t.m_browser.CompleteDocument();
             t.m_browser.AnswerAll();
             t.m_browser.CompleteDocument();
             t.m_browser.AnswerAll();
             EXPECT_EQ(t.m_window.handedOver.size(), 1u);
         },
         {{Status::kResolved, u"http://d.example/last", ""}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig t;
        t.m_browser.page = kPage;
        c.steps(t);
        std::vector<Told> told;
        for (const resolve::ShareResult& r : t.m_window.finished)
            told.push_back({r.status, r.address, r.error});
        EXPECT_EQ(told, c.told);
        EXPECT_EQ(t.m_browser.pagesEnded, c.pagesEnded);
    }
}

// A front end that sends the next page from inside the outcome of the last one (the command
// line does) finds the workflow ready for it, whatever the outcome was.
TEST(WorkflowOutcomes, TheNextPressMayStartInsideAnOutcome) {
    Rig t;
    t.m_browser.page = kPage;
    const std::vector<std::u16string> pages = {u"http://example/no-rule", u"http://baidu/2",
                                               u"http://good/3", u"http://baidu/4"};
    std::size_t next = 1;
    t.m_window.onFinished = [&](const resolve::ShareResult&) {
        if (next < pages.size()) t.Navigate(pages[next++]);
    };
    t.Navigate(pages[0]);
    t.m_browser.CompleteDocument();  // no rule
    t.m_browser.FailLoad();          // page 2
    t.m_browser.CompleteDocument();  // page 3: no link passes
    t.m_browser.AnswerAll();
    t.m_browser.CompleteDocument();  // page 4
    t.m_browser.AnswerAll();
    ASSERT_EQ(t.m_window.finished.size(), 4u);
    EXPECT_EQ(t.m_browser.navigations, pages);
    using Status = resolve::ShareResult::Status;
    EXPECT_EQ(t.m_window.finished[0].status, Status::kNoRule);
    EXPECT_EQ(t.m_window.finished[1].status, Status::kLoadFailed);
    EXPECT_EQ(t.m_window.finished[2].status, Status::kNoLink);
    EXPECT_EQ(t.m_window.finished[3].status, Status::kResolved);
    EXPECT_EQ(t.m_window.loading.back(), false);
}

}  // namespace

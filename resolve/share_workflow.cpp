#include "resolve/share_workflow.h"

#include "resolve/download_address.h"

namespace resolve {

ShareWorkflow::ShareWorkflow(Browser& browser, ShareClient& client, Timer& stuckTimer,
                             Timer& loadTimer, std::chrono::milliseconds loadDeadline)
    : m_browser(browser),
      m_client(client),
      m_stuckTimer(stuckTimer),
      m_loadTimer(loadTimer),
      m_loadDeadline(loadDeadline) {
    m_browser.SetEvents(this);
}

ShareWorkflow::~ShareWorkflow() {
    m_stuckTimer.Stop();
    m_loadTimer.Stop();
    m_browser.SetEvents(nullptr);
}

void ShareWorkflow::Navigate(std::u16string_view address) {
    StopWaitingForLinks();
    if (m_pressOpen)
        Finish(m_handingOver.value_or(ShareResult{ShareResult::Status::kReplaced, {}, {}}));
    ++m_press;
    m_pressOpen = true;
    if (!m_browser.Responsive()) EndPage();
    Send(address);
}

void ShareWorkflow::PageAddressEdited() { m_browser.Prepare(); }

void ShareWorkflow::TimeOut() {
    if (!m_pressOpen) return;
    StopWaitingForLinks();
    m_uncommittedAddress.reset();
    m_stuckTimer.Stop();
    m_loadTimer.Stop();
    EndPage();
    SetLoading(false);
    Finish({ShareResult::Status::kTimedOut, {}, {}});
}

void ShareWorkflow::Send(std::u16string_view address) {
    m_stuckTimer.Stop();
    const bool sent = m_browser.Navigate(address);
    if (sent) {
        m_uncommittedAddress.emplace(address);
        m_loadTimer.Start(m_loadDeadline,
                          [this] { GiveUpPage("the page did not finish loading in time"); });
    } else {
        m_uncommittedAddress.reset();
        m_loadTimer.Stop();
    }
    SetLoading(sent);
    if (!sent) {
        const std::string problem = m_browser.Problem();
        Finish({ShareResult::Status::kLoadFailed,
                {},
                problem.empty() ? "the browser refused the address" : problem});
    }
}

void ShareWorkflow::LoadCommitted() { m_uncommittedAddress.reset(); }

void ShareWorkflow::DocumentComplete() {
    m_uncommittedAddress.reset();
    m_loadTimer.Stop();
    SetLoading(false);
    // The rule is the one for the page address at this moment, not when the navigation began.
    const SiteRule* rule = MatchSiteRule(m_client.PageAddress());
    if (!rule) {
        ParkPage();
        Finish({ShareResult::Status::kNoRule, {}, {}});
        return;
    }
    // A page being read may hold its process for a long while; it is not on the clock.
    m_stuckTimer.Stop();
    m_wanted = ++m_lastRequest;
    m_wantedRule = rule;
    m_browser.RequestLinks(m_wanted, *rule);
}

void ShareWorkflow::LoadFailed() {
    m_uncommittedAddress.reset();
    m_loadTimer.Stop();
    SetLoading(false);
    Finish({ShareResult::Status::kLoadFailed, {}, m_browser.LoadError()});
}

void ShareWorkflow::LinksArrived(std::uint64_t request, std::span<const Link> links) {
    if (request != m_wanted) return;
    const SiteRule& rule = *m_wantedRule;
    StopWaitingForLinks();
    const std::u16string* last = nullptr;
    PickLinks(rule, links, [&](const std::u16string& href) {
        if (!m_onlyDownloadAddresses || IsDownloadAddress(href)) last = &href;
    });
    // The page is parked before the hand-over, which may start the next navigation; the links
    // may go with the page, so the address is kept first.
    const std::u16string href = last ? *last : std::u16string();
    // The session is asked for while the page still holds it; the browser keeps the view's
    // data until it has been read, however soon the park follows.
    if (last && m_askSessions) {
        m_wantedSession = ++m_lastRequest;
        if (m_browser.RequestSession(m_wantedSession, href)) {
            m_sessionHref = href;
            ParkPage();
            return;
        }
        m_wantedSession = 0;
    }
    ParkPage();
    if (!last) {
        Finish({ShareResult::Status::kNoLink, {}, {}});
        return;
    }
    Resolve(href, std::nullopt);
}

void ShareWorkflow::SessionArrived(std::uint64_t request, const PageSession& session) {
    if (request != m_wantedSession || !m_wantedSession) return;
    m_wantedSession = 0;
    const std::u16string href = std::move(m_sessionHref);
    m_sessionHref.clear();
    Resolve(href, session);
}

void ShareWorkflow::Resolve(const std::u16string& href, std::optional<PageSession> session) {
    const std::uint64_t press = m_press;
    m_handingOver = ShareResult{ShareResult::Status::kResolved, href, {}};
    m_handingOver->session = std::move(session);
    m_client.HandOver(href);
    const ShareResult result = *m_handingOver;
    m_handingOver.reset();
    if (press == m_press) Finish(result);
}

void ShareWorkflow::LinksUnreadable(std::uint64_t request) {
    // A document committed since the links were asked for completes in its turn and is read
    // then (so it is not parked); a process that ended is told as PageEnded.
    if (request != m_wanted) return;
    StopWaitingForLinks();
    if (m_unresponsive) StartStuckTimer();
}

void ShareWorkflow::ParkPage() {
    m_browser.Park();
    if (m_unresponsive) StartStuckTimer();
}

void ShareWorkflow::ResponsivenessChanged(bool responsive) {
    m_unresponsive = !responsive;
    if (responsive) {
        m_stuckTimer.Stop();
        return;
    }
    if (m_uncommittedAddress) {
        // The page before stands in the way of the one asked for: end it, and the navigation
        // goes ahead on a fresh process.
        const std::u16string address = *m_uncommittedAddress;
        EndPage();
        Send(address);
        return;
    }
    if (!m_wanted) StartStuckTimer();
}

void ShareWorkflow::StartStuckTimer() {
    m_stuckTimer.Start(m_loading ? kStuckLoadingPageEndsAfter : kStuckPageEndsAfter,
                       [this] { GiveUpPage("the page stopped answering"); });
}

void ShareWorkflow::GiveUpPage(const char* why) {
    m_stuckTimer.Stop();
    m_loadTimer.Stop();
    m_uncommittedAddress.reset();
    StopWaitingForLinks();
    EndPage();
    SetLoading(false);
    Finish({ShareResult::Status::kLoadFailed, {}, why});
}

void ShareWorkflow::EndPage() {
    m_browser.EndPage();
    // The next process is a fresh one.
    m_unresponsive = false;
}

void ShareWorkflow::PageEnded() {
    m_stuckTimer.Stop();
    m_unresponsive = false;
    // The page has been read and parked; its session is the view's, not its process's.
    if (m_wantedSession) return;
    StopWaitingForLinks();
    if (m_uncommittedAddress) {
        // It ended before the new document arrived: the navigation goes to a fresh one.
        const std::u16string address = *m_uncommittedAddress;
        Send(address);
        return;
    }
    m_loadTimer.Stop();
    SetLoading(false);
    Finish({ShareResult::Status::kLoadFailed,
            {},
            "the page's process ended (it crashed or went over its memory limit)"});
}

void ShareWorkflow::EngineEnded(const std::string& why) {
    // Unlike a page's process, the engine is not started again for the page under way: what
    // ended it may well be that page. The press is over; the next one starts a fresh engine.
    m_stuckTimer.Stop();
    m_loadTimer.Stop();
    m_unresponsive = false;
    m_uncommittedAddress.reset();
    StopWaitingForLinks();
    SetLoading(false);
    ShareResult result{ShareResult::Status::kLoadFailed, {}, why};
    result.engineEnded = true;
    Finish(std::move(result));
}

void ShareWorkflow::StopWaitingForLinks() {
    m_wanted = 0;
    m_wantedRule = nullptr;
    m_wantedSession = 0;
    m_sessionHref.clear();
}

void ShareWorkflow::Finish(ShareResult result) {
    if (!m_pressOpen) return;
    m_pressOpen = false;
    m_client.Finished(result);
}

void ShareWorkflow::SetLoading(bool loading) {
    if (loading == m_loading) return;
    m_loading = loading;
    m_client.Loading(loading);
}

}  // namespace resolve

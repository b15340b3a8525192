#include "resolve/share_workflow.h"

namespace resolve {

ShareWorkflow::ShareWorkflow(Browser& browser, ShareWindow& window, Timer& timer)
    : m_browser(browser), m_window(window), m_timer(timer) {
    m_browser.SetEvents(this);
}

ShareWorkflow::~ShareWorkflow() {
    m_timer.Stop();
    m_browser.SetEvents(nullptr);
}

void ShareWorkflow::Navigate(std::u16string_view address) {
    DropWanted();
    if (m_pressOpen) Finish({ShareResult::Status::kReplaced, {}, {}});
    m_pressOpen = true;
    if (!m_browser.Responsive()) EndPage();
    Send(address);
}

void ShareWorkflow::TimeOut() {
    if (!m_pressOpen) return;
    DropWanted();
    m_waiting.reset();
    m_timer.Stop();
    EndPage();
    m_settled = true;
    SetLoading(false);
    Finish({ShareResult::Status::kTimedOut, {}, {}});
}

void ShareWorkflow::PageAddressEdited() { m_browser.Prepare(); }

void ShareWorkflow::Send(std::u16string_view address) {
    m_settled = false;
    m_timer.Stop();
    const bool sent = m_browser.Navigate(address);
    if (sent) {
        m_waiting.emplace(address);
    } else {
        m_waiting.reset();
    }
    SetLoading(sent);
    if (!sent) Finish({ShareResult::Status::kLoadFailed, {}, "the browser refused the address"});
}

void ShareWorkflow::LoadCommitted() { m_waiting.reset(); }

void ShareWorkflow::DocumentComplete() {
    m_waiting.reset();
    SetLoading(false);
    // The rule is the one for the page address at this moment, not when the navigation began.
    const SiteRule* rule = MatchSiteRule(m_window.PageAddress());
    if (!rule) {
        Settle();
        Finish({ShareResult::Status::kNoRule, {}, {}});
        return;
    }
    m_settled = false;
    m_wanted = ++m_lastRequest;
    m_wantedRule = rule;
    m_browser.RequestLinks(m_wanted, *rule);
}

void ShareWorkflow::LoadFailed() {
    m_waiting.reset();
    SetLoading(false);
    Finish({ShareResult::Status::kLoadFailed, {}, m_browser.LoadError()});
}

void ShareWorkflow::LinksArrived(std::uint64_t request, std::span<const Link> links) {
    if (request != m_wanted) return;
    const SiteRule& rule = *m_wantedRule;
    DropWanted();
    Settle();
    const std::u16string* last = nullptr;
    PickLinks(rule, links, [&](const std::u16string& href) { last = &href; });
    if (!last) {
        Finish({ShareResult::Status::kNoLink, {}, {}});
        return;
    }
    // The window may change the text it was handed while taking it; the result names what it
    // was given.
    const std::u16string address = *last;
    m_window.HandOver(address);
    Finish({ShareResult::Status::kResolved, address, {}});
}

void ShareWorkflow::LinksUnreadable(std::uint64_t request) {
    if (request != m_wanted) return;
    DropWanted();
    Settle();
}

void ShareWorkflow::Settle() {
    m_settled = true;
    if (m_unresponsive) StartStuckTimer();
}

void ShareWorkflow::ResponsivenessChanged(bool responsive) {
    m_unresponsive = !responsive;
    if (responsive) {
        m_timer.Stop();
        return;
    }
    if (m_waiting) {
        // The page before stands in the way of the one asked for: end it, and the navigation
        // goes ahead on a fresh process.
        const std::u16string address = *m_waiting;
        EndPage();
        Send(address);
        return;
    }
    if (m_settled) StartStuckTimer();
}

void ShareWorkflow::StartStuckTimer() {
    m_timer.Start(kStuckPageEndsAfter, [this] { EndPage(); });
}

void ShareWorkflow::EndPage() {
    m_browser.EndPage();
    // The next process is a fresh one.
    m_unresponsive = false;
}

void ShareWorkflow::PageEnded() {
    m_timer.Stop();
    m_unresponsive = false;
    DropWanted();
    if (m_waiting) {
        // It ended before the new document arrived: the navigation goes to a fresh one.
        const std::u16string address = *m_waiting;
        Send(address);
        return;
    }
    SetLoading(false);
    Finish({ShareResult::Status::kLoadFailed,
            {},
            "the page's process ended (it crashed or went over its memory limit)"});
}

void ShareWorkflow::DropWanted() {
    m_wanted = 0;
    m_wantedRule = nullptr;
}

void ShareWorkflow::Finish(ShareResult result) {
    if (!m_pressOpen) return;
    m_pressOpen = false;
    m_window.Finished(result);
}

void ShareWorkflow::SetLoading(bool loading) {
    if (loading == m_loading) return;
    m_loading = loading;
    m_window.Loading(loading);
}

}  // namespace resolve

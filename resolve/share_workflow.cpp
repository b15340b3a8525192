#include "resolve/share_workflow.h"

namespace resolve {

ShareWorkflow::ShareWorkflow(Browser& browser, ShareWindow& window)
    : m_browser(browser), m_window(window) {
    m_browser.SetEvents(this);
}

ShareWorkflow::~ShareWorkflow() { m_browser.SetEvents(nullptr); }

void ShareWorkflow::Navigate(std::u16string_view address) {
    m_wanted = 0;
    m_wantedRule = nullptr;
    SetLoading(m_browser.Navigate(address));
}

void ShareWorkflow::DocumentComplete() {
    SetLoading(false);
    // The rule is the one for the page address at this moment, not when the navigation began.
    const SiteRule* rule = MatchSiteRule(m_window.PageAddress());
    if (!rule) return;
    m_wanted = ++m_lastRequest;
    m_wantedRule = rule;
    m_browser.RequestLinks(m_wanted, *rule);
}

void ShareWorkflow::LoadFailed() { SetLoading(false); }

void ShareWorkflow::LinksArrived(std::uint64_t request, std::span<const Link> links) {
    if (request != m_wanted) return;
    const SiteRule& rule = *m_wantedRule;
    m_wanted = 0;
    m_wantedRule = nullptr;
    const std::u16string* last = nullptr;
    PickLinks(rule, links, [&](const std::u16string& href) { last = &href; });
    if (last) m_window.HandOver(*last);
}

void ShareWorkflow::LinksUnreadable(std::uint64_t request) {
    if (request != m_wanted) return;
    m_wanted = 0;
    m_wantedRule = nullptr;
}

void ShareWorkflow::SetLoading(bool loading) {
    if (loading == m_loading) return;
    m_loading = loading;
    m_window.Loading(loading);
}

}  // namespace resolve

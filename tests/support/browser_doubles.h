#pragma once

// Browsers for tests, behind the same interface as the real one: a scripted stand-in whose
// pages and answers the test writes, and a pass-through that lets a test watch a real browser
// at work. Plain C++: no toolkit, no engine.

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "resolve/browser.h"

namespace tessvarn_test {

/// A browser that loads nothing: it records what it is asked, and raises the events the test
/// tells it to, when it tells it to (from the test, never inside a call of the interface).
class ScriptedBrowser : public resolve::Browser {
  public:
    struct Request {
        std::uint64_t id;
        const resolve::SiteRule* rule;
    };

    /// Every address it was sent to, in order, and the share code set at each.
    std::vector<std::u16string> navigations;
    std::vector<std::u16string> navigationCodes;
    /// Every links request not answered yet, oldest first.
    std::vector<Request> open;
    /// The links of the page it holds, in document order; what it answers with (all of them:
    /// the interface lets a browser leave out failing links, and the stand-in does not).
    std::vector<resolve::Link> page;
    /// When set, Navigate refuses every address.
    bool refuse = false;
    /// What Responsive answers; set it, then tell it with ChangeResponsiveness.
    bool responsive = true;
    /// What LoadError answers.
    std::string loadError;
    /// How often Prepare and EndPage were called.
    int prepared = 0;
    int pagesEnded = 0;
    int parked = 0;

    /// A session request not answered yet: its id, the address its cookies are for, and
    /// whether the page had been parked already when it was asked (its data gone with it).
    struct SessionRequest {
        std::uint64_t id;
        std::u16string address;
        bool afterPark;
    };
    /// Every session request not answered yet, oldest first.
    std::vector<SessionRequest> sessionRequests;
    /// What AnswerSession answers with.
    resolve::PageSession session;
    /// When set, RequestSession says that it can't tell.
    bool noSessions = false;

    bool RequestSession(std::uint64_t request, std::u16string_view address) override {
        if (noSessions) return false;
        sessionRequests.push_back({request, std::u16string(address), m_parked});
        return true;
    }
    /// Answers the session request at `index` (oldest first) with `session`.
    void AnswerSession(std::size_t index = 0) {
        const SessionRequest request = sessionRequests.at(index);
        sessionRequests.erase(sessionRequests.begin() + static_cast<std::ptrdiff_t>(index));
        if (m_events) m_events->SessionArrived(request.id, session);
    }

    void SetEvents(resolve::BrowserEvents* events) override { m_events = events; }
    bool Navigate(std::u16string_view address) override {
        if (refuse) return false;
        navigations.emplace_back(address);
        navigationCodes.push_back(m_shareCode);
        m_parked = false;
        return true;
    }
    void SetShareCode(std::u16string_view code) override { m_shareCode = code; }
    void RequestLinks(std::uint64_t request, const resolve::SiteRule& rule) override {
        open.push_back({request, &rule});
    }
    void Prepare() override { ++prepared; }
    bool Responsive() const override { return responsive; }
    std::string LoadError() const override { return loadError; }
    /// As the real browser: the page is gone, links on their way come as unreadable (when the
    /// test answers them), and a fresh process answers.
    void EndPage() override {
        ++pagesEnded;
        responsive = true;
        page.clear();
    }
    /// As the real browser: the page is replaced by an empty one in the same process, which
    /// has no links, until the next navigation brings `page` again.
    void Park() override {
        ++parked;
        m_parked = true;
    }

    void CommitLoad() {
        if (m_events) m_events->LoadCommitted();
    }
    void ChangeResponsiveness(bool answers) {
        responsive = answers;
        if (m_events) m_events->ResponsivenessChanged(answers);
    }
    void EndOnItsOwn() {
        page.clear();
        responsive = true;
        if (m_events) m_events->PageEnded();
    }
    /// As the real browser when its engine ends: the page and whatever was on its way go.
    void EndEngine(const std::string& why) {
        page.clear();
        responsive = true;
        if (m_events) m_events->EngineEnded(why);
    }
    void CompleteDocument() {
        if (m_events) m_events->DocumentComplete();
    }
    void FailLoad() {
        if (m_events) m_events->LoadFailed();
    }
    /// Answers the open request at `index` (oldest first) with `page`.
    void Answer(std::size_t index = 0) {
        const Request request = Take(index);
        if (m_events)
            m_events->LinksArrived(request.id, m_parked ? std::vector<resolve::Link>() : page);
    }
    /// Answers the open request at `index` as unreadable.
    void AnswerUnreadable(std::size_t index = 0) {
        const Request request = Take(index);
        if (m_events) m_events->LinksUnreadable(request.id);
    }
    /// Answers every open request, oldest first, with `page`.
    void AnswerAll() {
        while (!open.empty()) Answer();
    }

  private:
    Request Take(std::size_t index) {
        const Request request = open.at(index);
        open.erase(open.begin() + static_cast<std::ptrdiff_t>(index));
        return request;
    }

    resolve::BrowserEvents* m_events = nullptr;
    bool m_parked = false;
    std::u16string m_shareCode;
};

/// A timer that fires when the test says so.
class ManualTimer : public resolve::Timer {
  public:
    void Start(std::chrono::milliseconds delay, std::function<void()> fire) override {
        this->delay = delay;
        m_fire = std::move(fire);
    }
    void Stop() override { m_fire = nullptr; }

    bool Running() const { return static_cast<bool>(m_fire); }
    /// Fires it as its time has come; false when it was not running.
    bool Fire() {
        std::function<void()> fire = std::move(m_fire);
        m_fire = nullptr;
        if (!fire) return false;
        fire();
        return true;
    }
    /// The delay it was last started with.
    std::chrono::milliseconds delay{0};

  private:
    std::function<void()> m_fire;
};

/// A browser that passes everything through to another and tells the test of each event once
/// whoever drives the browser has handled it.
class ObservedBrowser : public resolve::Browser, private resolve::BrowserEvents {
  public:
    enum class Event {
        kLoadCommitted,
        kDocumentComplete,
        kLoadFailed,
        kLinksArrived,
        kLinksUnreadable,
        kSessionArrived,
        kResponsivenessChanged,
        kPageEnded,
        kEngineEnded,
    };

    explicit ObservedBrowser(std::unique_ptr<resolve::Browser> inner) : m_inner(std::move(inner)) {
        m_inner->SetEvents(this);
    }
    ~ObservedBrowser() override { m_inner->SetEvents(nullptr); }

    /// Told of each event after it has been handled.
    std::function<void(Event)> observer;
    int documentsCompleted = 0;
    int answers = 0;     // links requests answered either way
    int requests = 0;    // links requests made
    int pagesEnded = 0;  // EndPage calls
    int parked = 0;      // Park calls

    void SetEvents(resolve::BrowserEvents* events) override { m_events = events; }
    void Prepare() override { m_inner->Prepare(); }
    bool Navigate(std::u16string_view address) override { return m_inner->Navigate(address); }
    void RequestLinks(std::uint64_t request, const resolve::SiteRule& rule) override {
        ++requests;
        m_inner->RequestLinks(request, rule);
    }
    bool Responsive() const override { return m_inner->Responsive(); }
    std::string Problem() const override { return m_inner->Problem(); }
    std::string LoadError() const override { return m_inner->LoadError(); }
    void SetShareCode(std::u16string_view code) override { m_inner->SetShareCode(code); }
    void EndPage() override {
        ++pagesEnded;
        m_inner->EndPage();
    }
    void Park() override {
        ++parked;
        m_inner->Park();
    }
    bool RequestSession(std::uint64_t request, std::u16string_view address) override {
        return m_inner->RequestSession(request, address);
    }

    /// No links request is on its way.
    bool Idle() const { return answers == requests; }

  private:
    void LoadCommitted() override {
        if (m_events) m_events->LoadCommitted();
        Tell(Event::kLoadCommitted);
    }
    void ResponsivenessChanged(bool responsive) override {
        if (m_events) m_events->ResponsivenessChanged(responsive);
        Tell(Event::kResponsivenessChanged);
    }
    void PageEnded() override {
        if (m_events) m_events->PageEnded();
        Tell(Event::kPageEnded);
    }
    void EngineEnded(const std::string& why) override {
        if (m_events) m_events->EngineEnded(why);
        Tell(Event::kEngineEnded);
    }
    void DocumentComplete() override {
        ++documentsCompleted;
        if (m_events) m_events->DocumentComplete();
        Tell(Event::kDocumentComplete);
    }
    void LoadFailed() override {
        if (m_events) m_events->LoadFailed();
        Tell(Event::kLoadFailed);
    }
    void LinksArrived(std::uint64_t request, std::span<const resolve::Link> links) override {
        ++answers;
        if (m_events) m_events->LinksArrived(request, links);
        Tell(Event::kLinksArrived);
    }
    void LinksUnreadable(std::uint64_t request) override {
        ++answers;
        if (m_events) m_events->LinksUnreadable(request);
        Tell(Event::kLinksUnreadable);
    }
    void SessionArrived(std::uint64_t request, const resolve::PageSession& session) override {
        if (m_events) m_events->SessionArrived(request, session);
        Tell(Event::kSessionArrived);
    }
    void Tell(Event event) {
        if (observer) observer(event);
    }

    std::unique_ptr<resolve::Browser> m_inner;
    resolve::BrowserEvents* m_events = nullptr;
};

}  // namespace tessvarn_test

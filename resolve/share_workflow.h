#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "resolve/browser.h"
#include "resolve/page_status.h"
#include "resolve/site_rules.h"

namespace resolve {

/// How one press (ShareWorkflow::Navigate) ended.
struct ShareResult {
    /// kResolved (`address` is the one handed over), kNoRule (the page address at completion
    /// selects none), kNoLink, kLoadFailed, kTimedOut (ShareWorkflow::TimeOut) or kReplaced.
    using Status = PageStatus;
    Status status;
    /// The address handed over, with kResolved.
    std::u16string address;
    /// Why the load failed, with kLoadFailed, in the engine's words where it has them ("" when
    /// nothing can tell).
    std::string error;
    /// With kLoadFailed: the engine itself ended while the page loaded or was read (not only
    /// the page's process); the next press starts a fresh one.
    bool engineEnded = false;
    /// With kResolved, when the workflow asks for sessions (ShareWorkflow::AskSessions) and
    /// the browser could tell: the session of the page whose link was handed over.
    std::optional<PageSession> session = std::nullopt;
};

/// What the share workflow needs of whoever it works for: the window, or a job of a batch.
class ShareClient {
  public:
    virtual ~ShareClient() = default;

    /// The share page's address as it stands at this moment.
    virtual std::u16string PageAddress() const = 0;
    /// Takes `href` as the normal download address; returns once everything that it triggers
    /// has completed.
    virtual void HandOver(const std::u16string& href) = 0;
    /// From a navigation's start (true) until its page has completed, failed or been replaced
    /// (false). Only changes are told.
    virtual void Loading(bool loading) = 0;
    /// The outcome of a press, told once for every Navigate, after everything else the press
    /// brings (a resolved page's HandOver first; a press that the hand-over itself replaced is
    /// still told as resolved, before the newer one). Later documents of the same page may
    /// still hand over. The workflow may be asked to Navigate from inside.
    virtual void Finished(const ShareResult& result) { static_cast<void>(result); }
};

/// The road of a share page: the browser is sent to the page's address; each time a document
/// completes, the share-site rule is taken for the page address as it stands then (none: the
/// page is not read and nothing changes), the links that may pass it are asked for, and of
/// those that pass it the last one in document order is handed to the window. Handing over
/// every qualifying link in turn would end the same way, with nothing shown in between (the
/// window does not repaint inside a scan), so only the last one is handed over. An answer is
/// dropped when a newer document has completed or a newer navigation has started since it
/// was asked for.
///
/// The browser is hidden, so nobody can see or stop what a page does; the workflow ends a
/// page whose process has stopped answering as soon as it stands in the way of a newer
/// navigation (at once when the navigation is asked for, or the moment the browser finds it
/// unresponsive while the navigation waits). A page that has completed and been read is ended
/// once it has been unresponsive for kStuckPageEndsAfter, one that is still loading after
/// kStuckLoadingPageEndsAfter: it burns a processor in the background. One that is being read
/// is not: reading a page of a million links holds its process for many seconds at a time. A load
/// that has not completed kLoadDeadline after it was asked for (a server that sends nothing more, a
/// page that never ends) is ended and counts as a page that does not load. A page that has been
/// read, or needs no reading, is parked: nothing of it runs any more.
class ShareWorkflow : private BrowserEvents {
  public:
    /// How long a page may go on without answering before it is ended when nothing waits for
    /// it: the engine calls a page unresponsive after 3 s, and no share page's own scripts hold
    /// its process anywhere near this long, while a page that does is burning a processor
    /// nobody can see.
    static constexpr std::chrono::seconds kStuckPageEndsAfter{10};
    /// The same for a page that is still loading: the engine lays out and styles a large page
    /// in single stretches that hold its process for many seconds at a time (the longer the
    /// page, the longer the stretch), so such a page gets longer before it counts as stuck. It
    /// is still ended well before kLoadDeadline.
    static constexpr std::chrono::seconds kStuckLoadingPageEndsAfter{30};
    /// How long a navigation may take until its page has completed: a share page arrives in
    /// seconds, even on a slow line; a page that has not after this never will.
    static constexpr std::chrono::seconds kLoadDeadline{60};

    /// Takes `browser`'s events until destroyed; `stuckTimer` times an unresponsive page,
    /// `loadTimer` the load under way, given up after `loadDeadline` (kLoadDeadline, or what a
    /// caller that keeps a longer deadline of its own allows). All must outlive the workflow.
    ShareWorkflow(Browser& browser, ShareClient& client, Timer& stuckTimer, Timer& loadTimer,
                  std::chrono::milliseconds loadDeadline = kLoadDeadline);
    ~ShareWorkflow() override;

    ShareWorkflow(const ShareWorkflow&) = delete;
    ShareWorkflow& operator=(const ShareWorkflow&) = delete;

    /// Sends the browser to `address` exactly as it stands and returns at once. An answer
    /// still on its way for an earlier page is dropped; an unresponsive page is ended first.
    /// Changes nothing when the browser refuses the address.
    void Navigate(std::u16string_view address);

    /// The page address is being edited, so a navigation may follow soon: the browser gets
    /// ready for it.
    void PageAddressEdited();

    /// From now on, a press that resolves asks the browser for the session of the page read
    /// (PageSession, for the address handed over) before the page is parked, and hands over
    /// and finishes once it has come, with ShareResult::session. A browser that can't tell
    /// finishes at once, without one. A page process that ends while the session is on its
    /// way does not fail the press (the session is not the page's); the engine's end does.
    void AskSessions() { m_askSessions = true; }

    /// From now on, a link whose target is not a download address (IsDownloadAddress: a
    /// script, a local file, text with a line break) does not qualify: it is passed over as one
    /// that fails the rule's test, so of the links that pass it the last one that leads to a
    /// download address is handed over, and a page without one finishes kNoLink.
    void TakeOnlyDownloadAddresses() { m_onlyDownloadAddresses = true; }

    /// The caller's deadline for the press under way has passed: its page is ended, whatever
    /// it is doing, and the press finishes kTimedOut. Does nothing when no press is under way.
    void TimeOut();

  private:
    void LoadCommitted() override;
    void DocumentComplete() override;
    void LoadFailed() override;
    void LinksArrived(std::uint64_t request, std::span<const Link> links) override;
    void LinksUnreadable(std::uint64_t request) override;
    void ResponsivenessChanged(bool responsive) override;
    void PageEnded() override;
    void EngineEnded(const std::string& why) override;
    void SessionArrived(std::uint64_t request, const PageSession& session) override;

    // Sends the browser to `address` and remembers it until its document has replaced the one
    // before.
    void Send(std::u16string_view address);
    // The page has been read (or needs no reading): it is parked.
    void ParkPage();
    // Ends the page once it has gone kStuckPageEndsAfter without answering.
    void StartStuckTimer();
    // The page has been stuck for kStuckPageEndsAfter, or its load has passed kLoadDeadline:
    // it is ended, and a load under way counts as one that failed, for `why`.
    void GiveUpPage(const char* why);
    // Ends the page's process, whatever it is doing.
    void EndPage();
    void StopWaitingForLinks();
    void SetLoading(bool loading);
    // Hands `href` over and tells the press resolved, with the page's session when asked.
    void Resolve(const std::u16string& href, std::optional<PageSession> session);
    // Tells the window the outcome of the press under way, if it has none yet.
    void Finish(ShareResult result);

    Browser& m_browser;
    ShareClient& m_client;
    Timer& m_stuckTimer;
    Timer& m_loadTimer;
    std::chrono::milliseconds m_loadDeadline;
    bool m_loading = false;
    // Counts presses; the one under way has been made and its outcome not told yet.
    std::uint64_t m_press = 0;
    bool m_pressOpen = false;
    // The outcome of the press under way while its address is being handed over: a press that
    // the hand-over makes comes after it.
    std::optional<ShareResult> m_handingOver;
    bool m_unresponsive = false;
    // The address of the navigation asked for while its document has not replaced the one
    // before yet.
    std::optional<std::u16string> m_uncommittedAddress;
    std::uint64_t m_lastRequest = 0;
    // The one request whose answer is still wanted (0: none), and the rule it was asked with.
    std::uint64_t m_wanted = 0;
    const SiteRule* m_wantedRule = nullptr;
    // Whether a press that resolves asks for the page's session; the one request whose answer
    // is still wanted (0: none), and the address it is for.
    bool m_askSessions = false;
    // Whether only links that lead to a download address qualify.
    bool m_onlyDownloadAddresses = false;
    std::uint64_t m_wantedSession = 0;
    std::u16string m_sessionHref;
};

}  // namespace resolve

#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "resolve/site_rules.h"

namespace resolve {

/// What a download of the page's direct address needs of the session that read the page, as
/// the engine holds it (UTF-8, each as the engine gave it, unchecked).
struct PageSession {
    /// The address of the document whose links were read (after its redirects), as a
    /// browser's Referer header gives it: without a user name, password or fragment.
    std::string documentAddress;
    /// The user agent the view sends.
    std::string userAgent;
    /// The Cookie header the view would send to the address asked for ("name=value; ..."),
    /// "" when it holds none for it.
    std::string cookie;
    /// Whether the engine left documentAddress or cookie empty for being longer than any
    /// address may be (kMaxPageLine).
    bool documentAddressTooLong = false;
    bool cookieTooLong = false;
};

/// What a browser reports to whoever drives it: on the thread that drives it, from its event
/// loop, never nested inside a call of Browser, and nothing once its events are unset.
class BrowserEvents {
  public:
    virtual ~BrowserEvents() = default;

    /// The page asked for has begun to arrive: its document has replaced the one before (which
    /// until then may still run in the page's process and stand in its way).
    virtual void LoadCommitted() = 0;
    /// A page has finished loading, its frames included.
    virtual void DocumentComplete() = 0;
    /// The page asked for could not be loaded (refused, unreachable, not a page); the browser
    /// keeps what it had.
    virtual void LoadFailed() = 0;
    /// The answer to RequestLinks(request): the links of the top-level document that may pass
    /// the rule asked with, in document order; every link that passes it is among them.
    /// `links` is valid during the call only.
    virtual void LinksArrived(std::uint64_t request, std::span<const Link> links) = 0;
    /// RequestLinks(request) has no answer: another document has been committed since it was
    /// asked, or the page could not be read.
    virtual void LinksUnreadable(std::uint64_t request) = 0;
    /// The page's process has stopped answering (a script that never returns), or answers
    /// again. See Browser::Responsive.
    virtual void ResponsivenessChanged(bool responsive) = 0;
    /// The page's process has ended of its own accord (it crashed, or went over its memory
    /// limit): the page is gone and whatever was on its way with it. Not told for EndPage.
    virtual void PageEnded() = 0;
    /// The engine behind the browser has ended (it crashed, was killed, or ended itself when
    /// a page's process could not start), and with it the page and whatever was on its way;
    /// `why` says how, in words (UTF-8). The next Navigate or Prepare starts a fresh engine.
    virtual void EngineEnded(const std::string& why) = 0;
    /// The answer to RequestSession(request). `session` is valid during the call only; a
    /// browser whose page went before the answer tells the page's end (PageEnded, EngineEnded)
    /// and may not answer at all.
    virtual void SessionArrived(std::uint64_t request, const PageSession& session) {
        static_cast<void>(request);
        static_cast<void>(session);
    }
};

/// A browser that loads pages out of sight and reads their links: the real engine in the
/// window, a scripted stand-in in tests.
class Browser {
  public:
    virtual ~Browser() = default;

    /// Where events go from now on; nullptr: nowhere.
    virtual void SetEvents(BrowserEvents* events) = 0;

    /// Gets ready for a first navigation (starts the engine) without loading anything, and
    /// returns at once; a browser that is ready does nothing.
    virtual void Prepare() = 0;

    /// Starts loading `address` exactly as given and returns at once; the outcome arrives as
    /// DocumentComplete or LoadFailed. False, with nothing changed and nothing to come, when
    /// the browser can't be started or refused the address outright.
    virtual bool Navigate(std::u16string_view address) = 0;

    /// Reads the links of the current top-level document that may pass `rule` (the browser
    /// may leave out links that fail it, never one that passes); the answer comes later as
    /// LinksArrived or LinksUnreadable with `request`. `rule` must outlive the answer (the
    /// rows of kSiteRules do).
    virtual void RequestLinks(std::uint64_t request, const SiteRule& rule) = 0;

    /// Asks for the session of the document whose links were read last: its address, the
    /// user agent and the Cookie header the view holds for `address` (a download address
    /// that document leads to); the answer comes as SessionArrived with `request`. Ask before
    /// Park: the view's website data go with the page, though not before an answer asked for
    /// before it has been read. False, with nothing to come, when this browser can't tell.
    virtual bool RequestSession(std::uint64_t request, std::u16string_view address) {
        static_cast<void>(request);
        static_cast<void>(address);
        return false;
    }

    /// Why the browser can't load pages on this system, in words (UTF-8), once it has found
    /// out (at the latest when a Navigate is refused for it); "" while nothing stands in its
    /// way.
    virtual std::string Problem() const { return {}; }

    /// Whether the page's process answers; true when there is none.
    virtual bool Responsive() const = 0;
    /// Ends the page's process at once, whatever it is doing: its page is gone, links on
    /// their way come as LinksUnreadable, and the next Navigate goes ahead on a fresh process.
    virtual void EndPage() = 0;
    /// The page has been read and is needed no more: it is replaced by an empty document, so
    /// nothing of it runs or asks the network any more, and no event of the replacement is
    /// told. Links on their way come as LinksUnreadable. The next Navigate goes ahead as
    /// usual.
    virtual void Park() = 0;

    /// Why the last load that failed (LoadFailed) did so, in the engine's own words; "" when
    /// it can't tell.
    virtual std::string LoadError() const { return {}; }

    /// The share code (ASCII letters and digits; "" for none, as at first) for the pages that
    /// the following Navigate calls load. Once such a page has loaded, when its top-level
    /// document holds exactly one password field and that field belongs to a form, the
    /// browser fills in the code and submits the form as a person would, once per Navigate;
    /// DocumentComplete then tells of the document that the submission brings, or of the same
    /// document as its scripts have changed it when no navigation follows shortly. A page
    /// without such a field completes as it is.
    virtual void SetShareCode(std::u16string_view code) = 0;
};

/// A one-shot timer on the thread that drives the workflow, from its event loop.
class Timer {
  public:
    virtual ~Timer() = default;
    /// Calls `fire` once after `delay` (from the event loop), replacing whatever was started
    /// before.
    virtual void Start(std::chrono::milliseconds delay, std::function<void()> fire) = 0;
    /// Cancels what was started; nothing is called.
    virtual void Stop() = 0;
};

}  // namespace resolve

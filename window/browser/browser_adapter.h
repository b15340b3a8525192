#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include "resolve/site_rules.h"

class wxString;
class wxWindow;
struct TessvarnBrowser;
struct TessvarnLinkView;
struct TessvarnWebKitApi;

namespace window {

/// The hidden browser behind WebBrowser1: navigate, "the document has completed", "the links
/// of the top-level document". The engine lives in a module of its own
/// (libtessvarn_webkit.so) that is opened on the first Navigate, so a program that never
/// navigates never loads a browser library. Everything is delivered on the UI thread from
/// the event loop, never nested inside a call of this class, and nothing is delivered once
/// the adapter has been destroyed.
class BrowserAdapter {
  public:
    /// What Listener hears, for those who watch the adapter at work (tests, benchmarks).
    enum class Event {
        kDocumentComplete,  ///< a page has finished; raised just before DocumentComplete runs
        kLinksHandled,      ///< a LinksArrived callback has returned
        kLinksUnreadable,   ///< the links asked for could not be read; no callback ran
    };
    using DocumentComplete = std::function<void()>;
    using LinksArrived = std::function<void(const std::vector<resolve::Link>& links)>;
    using Listener = std::function<void(Event)>;

    /// The browser view, once made, fills `host` (at its size then); `host` must outlive the
    /// adapter. `documentComplete` runs
    /// once for each page that finishes loading, its frames included; not for a load that
    /// failed, was refused or was replaced before it finished.
    BrowserAdapter(wxWindow* host, DocumentComplete documentComplete);
    /// Stops the browser; whatever is still on its way is dropped.
    ~BrowserAdapter();

    BrowserAdapter(const BrowserAdapter&) = delete;
    BrowserAdapter& operator=(const BrowserAdapter&) = delete;

    /// Starts loading `address` exactly as given and returns at once. Opens the engine first
    /// if needed. False, with nothing changed, when the engine can't be opened or refused
    /// the request.
    bool Navigate(const wxString& address);

    /// Reads the links of the top-level document (all `<a>` and `<area>` elements with an
    /// href, in document order) and hands them to `done` later, from the event loop. `done`
    /// does not run when the links can't be read, among them when another document has been
    /// committed since the request. Does nothing before the first successful Navigate.
    void RequestLinks(LinksArrived done);

    /// Number of RequestLinks answers still on their way.
    std::size_t LinksPending() const { return m_pending.size(); }

    /// The browser view, or nullptr while the engine has not been opened.
    wxWindow* View() const { return m_view; }

    /// Replaces the listener (an empty function removes it).
    void SetListener(Listener listener) { m_listener = std::move(listener); }

    /// Whether the engine module can be opened in this process (opens it if it has not been).
    static bool EngineAvailable();

  private:
    bool EnsureBrowser();
    void Notify(Event event);
    static void OnDocumentComplete(void* context);
    static void OnLinksArrived(void* context, std::uint64_t requestId, bool ok,
                               const TessvarnLinkView* links, std::size_t count);

    wxWindow* m_host;
    DocumentComplete m_documentComplete;
    Listener m_listener;
    const TessvarnWebKitApi* m_api = nullptr;
    TessvarnBrowser* m_browser = nullptr;
    wxWindow* m_view = nullptr;
    std::uint64_t m_nextRequest = 1;
    std::map<std::uint64_t, LinksArrived> m_pending;
};

}  // namespace window

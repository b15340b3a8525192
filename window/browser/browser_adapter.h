#pragma once

#include <cstddef>
#include <cstdint>

#include "resolve/browser.h"

class wxWindow;
struct TessvarnBrowser;
struct TessvarnLinkView;
struct TessvarnWebKitApi;

namespace window {

/// The real browser behind WebBrowser1: the system's WebKitGTK, in a module of its own
/// (libtessvarn_webkit.so) that is opened on the first Navigate, so a program that never
/// navigates never loads a browser library. Events are delivered on the UI thread from the
/// event loop, never nested inside a call of this class, and nothing is delivered once the
/// adapter has been destroyed.
class BrowserAdapter : public resolve::Browser {
  public:
    /// The browser view, once made, fills `host` (at its size then); `host` must outlive the
    /// adapter.
    explicit BrowserAdapter(wxWindow* host);
    /// Stops the browser; whatever is still on its way is dropped.
    ~BrowserAdapter() override;

    BrowserAdapter(const BrowserAdapter&) = delete;
    BrowserAdapter& operator=(const BrowserAdapter&) = delete;

    void SetEvents(resolve::BrowserEvents* events) override { m_events = events; }
    /// Opens the engine first if needed. DocumentComplete comes once for each page that
    /// finishes loading, its frames included.
    bool Navigate(std::u16string_view address) override;
    /// The links are read in a script world of the adapter's own, which the page's scripts
    /// can't reach: all `<a>` and `<area>` elements with an href, and of those only the ones
    /// that pass the rule cross over to this process. Does nothing before the first successful
    /// Navigate: there is no document to read.
    void RequestLinks(std::uint64_t request, const resolve::SiteRule& rule) override;

    /// Whether the engine module can be opened in this process (opens it if it has not been).
    static bool EngineAvailable();

  private:
    bool EnsureBrowser();
    static void OnDocumentComplete(void* context);
    static void OnLoadFailed(void* context);
    static void OnLinksArrived(void* context, std::uint64_t requestId, bool ok,
                               const TessvarnLinkView* links, std::size_t count);

    wxWindow* m_host;
    resolve::BrowserEvents* m_events = nullptr;
    const TessvarnWebKitApi* m_api = nullptr;
    TessvarnBrowser* m_browser = nullptr;
    wxWindow* m_view = nullptr;
};

}  // namespace window

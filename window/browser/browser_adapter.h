#pragma once

#include <memory>
#include <string>
#include <thread>

#include "resolve/browser.h"

class wxWindow;

namespace engine {
class ModuleBrowser;
}

namespace window {

/// The real browser behind WebBrowser1: the system's WebKitGTK, in a module of its own
/// (libtessvarn_webkit.so) that is opened when the browser is first prepared or sent
/// somewhere, so a program that never does either never loads a browser library. Events are
/// delivered on the UI thread from the event loop, never nested inside a call of this class,
/// and nothing is delivered once the adapter has been destroyed.
class BrowserAdapter : public resolve::Browser {
  public:
    /// The browser view, once made, fills `host` (at its size then); `host` must outlive the
    /// adapter.
    explicit BrowserAdapter(wxWindow* host);
    /// Stops the browser and ends its page's process; whatever is still on its way is dropped.
    ~BrowserAdapter() override;

    BrowserAdapter(const BrowserAdapter&) = delete;
    BrowserAdapter& operator=(const BrowserAdapter&) = delete;

    void SetEvents(resolve::BrowserEvents* events) override;
    /// Opens the module on a thread of its own (loading the engine's libraries takes longer
    /// than a keystroke may), then makes the view and starts the engine's processes from the
    /// event loop.
    void Prepare() override;
    /// Opens the engine first if needed. DocumentComplete comes once for each page that
    /// finishes loading, its frames included.
    bool Navigate(std::u16string_view address) override;
    /// The links are read in a script world of the adapter's own, which the page's scripts
    /// can't reach: all `<a>` and `<area>` elements with an href, and of those only the ones
    /// that pass the rule cross over to this process. Does nothing before the first successful
    /// Navigate: there is no document to read.
    void RequestLinks(std::uint64_t request, const resolve::SiteRule& rule) override;
    /// Set when the engine's sandbox can't start page processes here: then no browser is
    /// made, and every Navigate is refused.
    std::string Problem() const override { return m_problem; }
    bool Responsive() const override;
    void EndPage() override;
    void Park() override;
    std::string LoadError() const override;

    /// Whether the engine module can be opened in this process (opens it if it has not been).
    static bool EngineAvailable();

  private:
    bool EnsureBrowser();

    wxWindow* m_host;
    resolve::BrowserEvents* m_events = nullptr;
    std::unique_ptr<engine::ModuleBrowser> m_browser;
    std::string m_problem;
    wxWindow* m_view = nullptr;
    // Opens the module ahead of time; the flag tells its last step whether the adapter lives.
    std::thread m_opening;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

}  // namespace window

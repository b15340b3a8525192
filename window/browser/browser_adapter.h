#pragma once

#include <memory>
#include <string>

#include "resolve/browser.h"

class wxWindow;

namespace engine {
class RemoteEngine;
class RemoteBrowser;
}  // namespace engine

namespace window {

/// The real browser behind WebBrowser1: the system's WebKitGTK in the engine process
/// (tessvarn-engine), which is started when the browser is first prepared or sent somewhere,
/// so a window that never does either starts no engine, and whatever the engine does can end
/// only that process: a page in flight when it ends is told as EngineEnded, and the next one
/// starts a fresh engine. The page is laid out at the size of its place in the window but
/// shown nowhere: the engine's views live on a display of the engine's own. Events are
/// delivered on the UI thread from the event loop, never nested inside a call of this class,
/// and nothing is delivered once the adapter has been destroyed.
class BrowserAdapter : public resolve::Browser {
  public:
    /// `place` gives the page its size; it must outlive the adapter.
    explicit BrowserAdapter(wxWindow* place);
    /// Closes the view; the engine process ends with the window's last browser.
    ~BrowserAdapter() override;

    BrowserAdapter(const BrowserAdapter&) = delete;
    BrowserAdapter& operator=(const BrowserAdapter&) = delete;

    void SetEvents(resolve::BrowserEvents* events) override;
    /// Starts the engine process and the view's page process, and returns at once.
    void Prepare() override;
    /// Starts the engine first if needed. DocumentComplete comes once for each page that
    /// finishes loading, its frames included.
    bool Navigate(std::u16string_view address) override;
    /// The links are read in a script world of the engine's own, which the page's scripts
    /// can't reach; only those that pass the rule cross over to this process.
    void RequestLinks(std::uint64_t request, const resolve::SiteRule& rule) override;
    /// Set when the engine can't load pages on this system (its sandbox can't start, it is
    /// not installed, no display of its own): every Navigate is then refused.
    std::string Problem() const override;
    bool Responsive() const override;
    void EndPage() override;
    void Park() override;
    std::string LoadError() const override;
    void SetShareCode(std::u16string_view code) override;

  private:
    wxWindow* m_place;
    resolve::BrowserEvents* m_events = nullptr;
    std::shared_ptr<engine::RemoteEngine> m_engine;
    std::unique_ptr<engine::RemoteBrowser> m_browser;
    engine::RemoteBrowser& Browser();
};

}  // namespace window

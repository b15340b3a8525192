#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "resolve/browser.h"

struct TessvarnBrowser;
struct TessvarnLinkView;
struct TessvarnWebKitApi;

namespace engine {

/// resolve::Browser over one browser of the engine module (see webkit_module_abi.h), with no
/// window toolkit: whoever makes it runs the GTK main loop, and places the view (Widget) into
/// a container of theirs if the page is to be laid out as in a window. Events come from that
/// loop, never nested inside a call of this class, and none once it has been destroyed.
class ModuleBrowser : public resolve::Browser {
  public:
    /// A browser with an engine of its own; nullptr when the engine can't be set up.
    static std::unique_ptr<ModuleBrowser> Create(const TessvarnWebKitApi& api);
    /// Stops everything and ends the page's process; whatever is on its way is dropped.
    ~ModuleBrowser() override;

    ModuleBrowser(const ModuleBrowser&) = delete;
    ModuleBrowser& operator=(const ModuleBrowser&) = delete;

    /// The view's GtkWidget. The module keeps a reference of its own until the browser is
    /// destroyed; a container it is put into owns it afterwards.
    void* Widget() const;

    void SetEvents(resolve::BrowserEvents* events) override { m_events = events; }
    void Prepare() override;
    /// A lone surrogate, which no address can carry, goes as U+FFFD.
    bool Navigate(std::u16string_view address) override;
    /// The links are read in a script world of the module's own, which the page's scripts
    /// can't reach; only those that pass the rule cross over to this process.
    void RequestLinks(std::uint64_t request, const resolve::SiteRule& rule) override;
    bool Responsive() const override;
    void EndPage() override;
    void Park() override;
    std::string LoadError() const override;
    /// The code is filled in from the module's own script world, not the page's.
    void SetShareCode(std::u16string_view code) override;
    /// Always asks (true); the answer comes once the view's web context has read the cookies.
    bool RequestSession(std::uint64_t request, std::u16string_view address) override;

  private:
    explicit ModuleBrowser(const TessvarnWebKitApi& api) : m_api(api) {}
    static void OnLoadCommitted(void* context);
    static void OnDocumentComplete(void* context);
    static void OnLoadFailed(void* context);
    static void OnLinksArrived(void* context, std::uint64_t requestId, bool ok,
                               const TessvarnLinkView* links, std::size_t count);
    static void OnResponsivenessChanged(void* context, bool responsive);
    static void OnPageEnded(void* context);
    static void OnSessionArrived(void* context, std::uint64_t requestId,
                                 const char* documentAddress, const char* userAgent,
                                 const char* cookie, std::uint32_t tooLong);

    const TessvarnWebKitApi& m_api;
    TessvarnBrowser* m_browser = nullptr;
    resolve::BrowserEvents* m_events = nullptr;
};

}  // namespace engine

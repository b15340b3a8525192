#include "window/browser/browser_adapter.h"

#include <dlfcn.h>
#include <wx/nativewin.h>
#include <wx/stdpaths.h>
#include <wx/filename.h>
#include <wx/window.h>

#include <array>
#include <string>

#include "window/browser/webkit_module_abi.h"

namespace window {
namespace {

constexpr const char* kModuleName = "libtessvarn_webkit.so";

// Where the module may stand, relative to the executable's folder: beside it (the build
// tree), and in the installed layout, <prefix>/lib/tessvarn beside <prefix>/bin.
constexpr std::array<const char*, 2> kModuleFolders = {".", "../lib/tessvarn"};

// The module is opened at most once per process and never closed: the GTK types and the
// engine's threads it starts can't be unloaded.
const TessvarnWebKitApi* OpenEngine() {
    static const TessvarnWebKitApi* const api = []() -> const TessvarnWebKitApi* {
        const wxString executableFolder =
            wxFileName(wxStandardPaths::Get().GetExecutablePath()).GetPath();
        for (const char* folder : kModuleFolders) {
            wxFileName path(executableFolder + "/" + folder, kModuleName);
            path.Normalize(wxPATH_NORM_DOTS | wxPATH_NORM_ABSOLUTE);
            if (!path.FileExists()) continue;
            void* handle = dlopen(path.GetFullPath().utf8_str(), RTLD_NOW | RTLD_LOCAL);
            if (!handle) continue;
            auto entry = reinterpret_cast<TessvarnWebKitApiEntry>(
                dlsym(handle, kTessvarnWebKitApiSymbol));
            const TessvarnWebKitApi* table = entry ? entry() : nullptr;
            if (table && table->abiVersion == kTessvarnWebKitAbiVersion) return table;
            // A module of another build: leave it loaded (unloading GTK code is unsafe) and
            // look further.
        }
        return nullptr;
    }();
    return api;
}

}  // namespace

BrowserAdapter::BrowserAdapter(wxWindow* host, DocumentComplete documentComplete)
    : m_host(host), m_documentComplete(std::move(documentComplete)) {}

BrowserAdapter::~BrowserAdapter() {
    m_pending.clear();
    if (m_browser) m_api->destroy(m_browser);
    m_browser = nullptr;
    delete m_view;
}

bool BrowserAdapter::EngineAvailable() { return OpenEngine() != nullptr; }

bool BrowserAdapter::EnsureBrowser() {
    if (m_browser) return true;
    m_api = OpenEngine();
    if (!m_api) return false;
    const TessvarnBrowserEvents events = {this, &BrowserAdapter::OnDocumentComplete,
                                          &BrowserAdapter::OnLinksArrived};
    TessvarnBrowser* browser = m_api->create(&events);
    if (!browser) return false;
    auto* widget = static_cast<wxNativeWindowHandle>(m_api->widget(browser));
    auto* view = new wxNativeWindow(m_host, wxID_ANY, widget);
    view->SetSize(m_host->GetClientSize());
    m_browser = browser;
    m_view = view;
    return true;
}

bool BrowserAdapter::Navigate(const wxString& address) {
    if (!EnsureBrowser()) return false;
    return m_api->navigate(m_browser, address.utf8_str());
}

void BrowserAdapter::RequestLinks(LinksArrived done) {
    if (!m_browser) return;
    const std::uint64_t id = m_nextRequest++;
    m_pending.emplace(id, std::move(done));
    m_api->requestLinks(m_browser, id);
}

void BrowserAdapter::Notify(Event event) {
    if (m_listener) m_listener(event);
}

void BrowserAdapter::OnDocumentComplete(void* context) {
    auto* self = static_cast<BrowserAdapter*>(context);
    self->Notify(Event::kDocumentComplete);
    if (self->m_documentComplete) self->m_documentComplete();
}

void BrowserAdapter::OnLinksArrived(void* context, std::uint64_t requestId, bool ok,
                                    const TessvarnLinkView* links, std::size_t count) {
    auto* self = static_cast<BrowserAdapter*>(context);
    auto it = self->m_pending.find(requestId);
    if (it == self->m_pending.end()) return;
    LinksArrived done = std::move(it->second);
    self->m_pending.erase(it);
    if (!ok) {
        self->Notify(Event::kLinksUnreadable);
        return;
    }
    std::vector<resolve::Link> converted;
    converted.reserve(count);
    for (std::size_t i = 0; i < count; ++i)
        converted.push_back({std::u16string(links[i].text, links[i].textLength),
                             std::u16string(links[i].href, links[i].hrefLength)});
    if (done) done(converted);
    self->Notify(Event::kLinksHandled);
}

}  // namespace window

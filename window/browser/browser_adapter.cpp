#include "window/browser/browser_adapter.h"

#include <dlfcn.h>
#include <wx/app.h>
#include <wx/filename.h>
#include <wx/nativewin.h>
#include <wx/stdpaths.h>
#include <wx/window.h>

#include <array>
#include <string>
#include <vector>

#include "encoding/text_conversion.h"
#include "engine/webkit_module_abi.h"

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

BrowserAdapter::BrowserAdapter(wxWindow* host) : m_host(host) {}

BrowserAdapter::~BrowserAdapter() {
    *m_alive = false;
    if (m_opening.joinable()) m_opening.join();
    m_events = nullptr;
    if (m_browser) m_api->destroy(m_browser);
    m_browser = nullptr;
    delete m_view;
}

bool BrowserAdapter::EngineAvailable() { return OpenEngine() != nullptr; }

bool BrowserAdapter::EnsureBrowser() {
    if (m_browser) return true;
    m_api = OpenEngine();
    if (!m_api) return false;
    const TessvarnBrowserEvents events = {this,
                                          &BrowserAdapter::OnLoadCommitted,
                                          &BrowserAdapter::OnDocumentComplete,
                                          &BrowserAdapter::OnLoadFailed,
                                          &BrowserAdapter::OnLinksArrived,
                                          &BrowserAdapter::OnResponsivenessChanged,
                                          &BrowserAdapter::OnPageEnded};
    TessvarnBrowser* browser = m_api->create(&events);
    if (!browser) return false;
    auto* widget = static_cast<wxNativeWindowHandle>(m_api->widget(browser));
    auto* view = new wxNativeWindow(m_host, wxID_ANY, widget);
    view->SetSize(m_host->GetClientSize());
    m_browser = browser;
    m_view = view;
    return true;
}

void BrowserAdapter::Prepare() {
    if (m_browser || m_opening.joinable()) return;
    m_opening = std::thread([this, alive = m_alive] {
        OpenEngine();
        wxTheApp->CallAfter([this, alive] {
            if (!*alive) return;
            if (m_opening.joinable()) m_opening.join();
            if (EnsureBrowser()) m_api->prepare(m_browser);
        });
    });
}

bool BrowserAdapter::Navigate(std::u16string_view address) {
    if (!EnsureBrowser()) return false;
    // A lone surrogate, which no address can carry, goes as U+FFFD.
    std::string utf8;
    encoding::AppendUtf8(address, utf8);
    return m_api->navigate(m_browser, utf8.c_str());
}

void BrowserAdapter::RequestLinks(std::uint64_t request, const resolve::SiteRule& rule) {
    if (!m_browser) return;
    const TessvarnLinkTest test = rule.test == resolve::SiteRule::Test::kTextEquals
                                      ? kTessvarnTextEquals
                                      : kTessvarnHrefContains;
    m_api->requestLinks(m_browser, request, test, rule.value.data(), rule.value.size());
}

bool BrowserAdapter::Responsive() const { return !m_browser || m_api->responsive(m_browser); }

void BrowserAdapter::EndPage() {
    if (m_browser) m_api->endPage(m_browser);
}

void BrowserAdapter::OnLoadCommitted(void* context) {
    auto* self = static_cast<BrowserAdapter*>(context);
    if (self->m_events) self->m_events->LoadCommitted();
}

void BrowserAdapter::OnResponsivenessChanged(void* context, bool responsive) {
    auto* self = static_cast<BrowserAdapter*>(context);
    if (self->m_events) self->m_events->ResponsivenessChanged(responsive);
}

void BrowserAdapter::OnPageEnded(void* context) {
    auto* self = static_cast<BrowserAdapter*>(context);
    if (self->m_events) self->m_events->PageEnded();
}

void BrowserAdapter::OnDocumentComplete(void* context) {
    auto* self = static_cast<BrowserAdapter*>(context);
    if (self->m_events) self->m_events->DocumentComplete();
}

void BrowserAdapter::OnLoadFailed(void* context) {
    auto* self = static_cast<BrowserAdapter*>(context);
    if (self->m_events) self->m_events->LoadFailed();
}

void BrowserAdapter::OnLinksArrived(void* context, std::uint64_t requestId, bool ok,
                                    const TessvarnLinkView* links, std::size_t count) {
    auto* self = static_cast<BrowserAdapter*>(context);
    if (!self->m_events) return;
    if (!ok) {
        self->m_events->LinksUnreadable(requestId);
        return;
    }
    std::vector<resolve::Link> converted;
    converted.reserve(count);
    for (std::size_t i = 0; i < count; ++i)
        converted.push_back({std::u16string(links[i].text, links[i].textLength),
                             std::u16string(links[i].href, links[i].hrefLength)});
    self->m_events->LinksArrived(requestId, converted);
}

}  // namespace window

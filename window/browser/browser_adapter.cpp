#include "window/browser/browser_adapter.h"

#include <wx/app.h>
#include <wx/nativewin.h>
#include <wx/window.h>

#include "engine/module_browser.h"
#include "engine/module_loader.h"
#include "engine/sandbox_check.h"
#include "engine/webkit_module_abi.h"

namespace window {

BrowserAdapter::BrowserAdapter(wxWindow* host) : m_host(host) {}

BrowserAdapter::~BrowserAdapter() {
    *m_alive = false;
    if (m_opening.joinable()) m_opening.join();
    m_events = nullptr;
    m_browser.reset();
    delete m_view;
}

bool BrowserAdapter::EngineAvailable() { return engine::OpenModule().api != nullptr; }

void BrowserAdapter::SetEvents(resolve::BrowserEvents* events) {
    m_events = events;
    if (m_browser) m_browser->SetEvents(events);
}

bool BrowserAdapter::EnsureBrowser() {
    if (m_browser) return true;
    // A press before the engine was prepared: the sandbox is tried while the module opens.
    engine::StartSandboxCheck();
    const TessvarnWebKitApi* api = engine::OpenModule().api;
    if (!api) return false;
    if (const std::string& problem = engine::SandboxProblem(); !problem.empty()) {
        m_problem = problem;
        return false;
    }
    std::unique_ptr<engine::ModuleBrowser> browser = engine::ModuleBrowser::Create(*api);
    if (!browser) return false;
    auto* widget = static_cast<wxNativeWindowHandle>(browser->Widget());
    auto* view = new wxNativeWindow(m_host, wxID_ANY, widget);
    view->SetSize(m_host->GetClientSize());
    browser->SetEvents(m_events);
    m_browser = std::move(browser);
    m_view = view;
    return true;
}

void BrowserAdapter::Prepare() {
    if (m_browser || m_opening.joinable()) return;
    // Whether the sandbox works is found out beside the opening of the module, both off the
    // event loop.
    engine::StartSandboxCheck();
    m_opening = std::thread([this, alive = m_alive] {
        if (engine::OpenModule().api) engine::SandboxProblem();
        wxTheApp->CallAfter([this, alive] {
            if (!*alive) return;
            if (m_opening.joinable()) m_opening.join();
            if (EnsureBrowser()) m_browser->Prepare();
        });
    });
}

bool BrowserAdapter::Navigate(std::u16string_view address) {
    if (!EnsureBrowser()) return false;
    return m_browser->Navigate(address);
}

void BrowserAdapter::RequestLinks(std::uint64_t request, const resolve::SiteRule& rule) {
    if (m_browser) m_browser->RequestLinks(request, rule);
}

bool BrowserAdapter::Responsive() const { return !m_browser || m_browser->Responsive(); }

void BrowserAdapter::EndPage() {
    if (m_browser) m_browser->EndPage();
}

void BrowserAdapter::Park() {
    if (m_browser) m_browser->Park();
}

std::string BrowserAdapter::LoadError() const {
    return m_browser ? m_browser->LoadError() : std::string();
}

}  // namespace window

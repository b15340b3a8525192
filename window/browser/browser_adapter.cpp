#include "window/browser/browser_adapter.h"

#include <wx/window.h>

#include "engine/client/remote_browser.h"

namespace window {
namespace {
// How long the engine may take to end with the window (it ends within a second of being told).
constexpr std::chrono::milliseconds kEngineEndsWithin{1000};
}  // namespace

BrowserAdapter::BrowserAdapter(wxWindow* place) : m_place(place) {}

BrowserAdapter::~BrowserAdapter() {
    m_events = nullptr;
    m_browser.reset();
    // The window's last browser: its engine ends with it, every process and file of it.
    if (m_engine && m_engine.use_count() == 1) m_engine->End(kEngineEndsWithin);
}

engine::RemoteBrowser& BrowserAdapter::Browser() {
    if (!m_browser) {
        const wxSize size = m_place->GetClientSize();
        m_engine = engine::RemoteEngine::Get();
        m_browser = std::make_unique<engine::RemoteBrowser>(m_engine, size.x, size.y);
        m_browser->SetEvents(m_events);
    }
    return *m_browser;
}

void BrowserAdapter::SetEvents(resolve::BrowserEvents* events) {
    m_events = events;
    if (m_browser) m_browser->SetEvents(events);
}

void BrowserAdapter::Prepare() { Browser().Prepare(); }

bool BrowserAdapter::Navigate(std::u16string_view address) { return Browser().Navigate(address); }

void BrowserAdapter::RequestLinks(std::uint64_t request, const resolve::SiteRule& rule) {
    if (m_browser) m_browser->RequestLinks(request, rule);
}

std::string BrowserAdapter::Problem() const {
    return m_browser ? m_browser->Problem() : std::string();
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

void BrowserAdapter::SetShareCode(std::u16string_view code) { Browser().SetShareCode(code); }

}  // namespace window

/*
 * Adapts the C function table of the engine module to the resolve::Browser interface. Calls go
 * down through m_api with the m_browser handle, and UTF-16 text is turned into UTF-8 on the way.
 * Answers and page events come back through static functions, which recover the object from their
 * context pointer and forward to m_events. That listener is null until SetEvents is called and
 * again during destruction, and events that arrive then are dropped.
 */
#include "engine/host/module_browser.h"

#include <string>
#include <vector>

#include "encoding/text_conversion.h"
#include "engine/module/webkit_module_abi.h"

namespace engine {

std::unique_ptr<ModuleBrowser> ModuleBrowser::Create(const TessvarnWebKitApi& api) {
    std::unique_ptr<ModuleBrowser> browser(new ModuleBrowser(api));
    // The context is the object's own heap address, which stays the same when the unique_ptr is
    // moved out to the caller.
    const TessvarnBrowserEvents events = {browser.get(),
                                          &ModuleBrowser::OnLoadCommitted,
                                          &ModuleBrowser::OnDocumentComplete,
                                          &ModuleBrowser::OnLoadFailed,
                                          &ModuleBrowser::OnLinksArrived,
                                          &ModuleBrowser::OnResponsivenessChanged,
                                          &ModuleBrowser::OnPageEnded,
                                          &ModuleBrowser::OnSessionArrived};
    browser->m_browser = api.create(&events);
    // Returning here runs the destructor, so the module's destroy is also called with a null
    // browser.
    if (!browser->m_browser) return nullptr;
    return browser;
}

ModuleBrowser::~ModuleBrowser() {
    // Cleared first, so that an event raised while destroy runs finds no listener.
    m_events = nullptr;
    m_api.destroy(m_browser);
}

void* ModuleBrowser::Widget() const { return m_api.widget(m_browser); }

void ModuleBrowser::Prepare() { m_api.prepare(m_browser); }

bool ModuleBrowser::Navigate(std::u16string_view address) {
    std::string utf8;
    // Appends, so the string must start out empty. The module gets a terminated string, so a NUL
    // inside the address would end it early.
    encoding::AppendUtf8(address, utf8);
    return m_api.navigate(m_browser, utf8.c_str());
}

void ModuleBrowser::RequestLinks(std::uint64_t request, const resolve::SiteRule& rule) {
    // Every test other than kTextEquals goes out as kTessvarnHrefContains, so a new kind of rule
    // needs a case of its own here.
    const TessvarnLinkTest test = rule.test == resolve::SiteRule::Test::kTextEquals
                                      ? kTessvarnTextEquals
                                      : kTessvarnHrefContains;
    // The value goes with its length, and the request number comes back as requestId in
    // OnLinksArrived.
    m_api.requestLinks(m_browser, request, test, rule.value.data(), rule.value.size());
}

bool ModuleBrowser::Responsive() const { return m_api.responsive(m_browser); }

void ModuleBrowser::EndPage() { m_api.endPage(m_browser); }

void ModuleBrowser::Park() { m_api.park(m_browser); }

std::string ModuleBrowser::LoadError() const { return m_api.loadError(m_browser); }

void ModuleBrowser::SetShareCode(std::u16string_view code) {
    std::string utf8;
    encoding::AppendUtf8(code, utf8);
    m_api.setShareCode(m_browser, utf8.c_str());
}

bool ModuleBrowser::RequestSession(std::uint64_t request, std::u16string_view address) {
    std::string utf8;
    encoding::AppendUtf8(address, utf8);
    m_api.requestSession(m_browser, request, utf8.c_str());
    return true;
}

void ModuleBrowser::OnSessionArrived(void* context, std::uint64_t requestId,
                                     const char* documentAddress, const char* userAgent,
                                     const char* cookie, std::uint32_t tooLong) {
    auto* self = static_cast<ModuleBrowser*>(context);
    if (!self->m_events) return;
    // Each bit of tooLong becomes a flag of its own: with only kTessvarnSessionCookie set, the
    // last two fields are false and true.
    const resolve::PageSession session{documentAddress, userAgent, cookie,
                                       (tooLong & kTessvarnSessionDocument) != 0,
                                       (tooLong & kTessvarnSessionCookie) != 0};
    self->m_events->SessionArrived(requestId, session);
}

void ModuleBrowser::OnLoadCommitted(void* context) {
    auto* self = static_cast<ModuleBrowser*>(context);
    if (self->m_events) self->m_events->LoadCommitted();
}

void ModuleBrowser::OnResponsivenessChanged(void* context, bool responsive) {
    auto* self = static_cast<ModuleBrowser*>(context);
    if (self->m_events) self->m_events->ResponsivenessChanged(responsive);
}

void ModuleBrowser::OnPageEnded(void* context) {
    auto* self = static_cast<ModuleBrowser*>(context);
    if (self->m_events) self->m_events->PageEnded();
}

void ModuleBrowser::OnDocumentComplete(void* context) {
    auto* self = static_cast<ModuleBrowser*>(context);
    if (self->m_events) self->m_events->DocumentComplete();
}

void ModuleBrowser::OnLoadFailed(void* context) {
    auto* self = static_cast<ModuleBrowser*>(context);
    if (self->m_events) self->m_events->LoadFailed();
}

void ModuleBrowser::OnLinksArrived(void* context, std::uint64_t requestId, bool ok,
                                   const TessvarnLinkView* links, std::size_t count) {
    auto* self = static_cast<ModuleBrowser*>(context);
    if (!self->m_events) return;
    // A failed read is told apart from a page without matches, which arrives as ok with a count of
    // 0 and gives an empty list.
    if (!ok) {
        self->m_events->LinksUnreadable(requestId);
        return;
    }
    // Each text and href is copied by its given length, so neither has to be terminated.
    std::vector<resolve::Link> converted;
    converted.reserve(count);
    for (std::size_t i = 0; i < count; ++i)
        converted.push_back({std::u16string(links[i].text, links[i].textLength),
                             std::u16string(links[i].href, links[i].hrefLength)});
    self->m_events->LinksArrived(requestId, converted);
}

}  // namespace engine

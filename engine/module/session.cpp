// The session of the page read: the document's address, the user agent the view sends and
// the cookies its web context holds for an address, for whoever downloads that address after
// the page is gone.

#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/module/browser.h"
#include "engine/module/webkit_module_abi.h"

namespace tessvarn_webkit {
namespace {

struct SessionRequest {
    TessvarnBrowser* browser;
    std::uint64_t id;
    std::string documentAddress;
    std::string userAgent;
};

// "name=value; name=value", as a Cookie header has them.
std::string CookieHeader(GList* cookies) {
    std::string header;
    for (GList* item = cookies; item; item = item->next) {
        auto* cookie = static_cast<SoupCookie*>(item->data);
        if (!header.empty()) header += "; ";
        header += soup_cookie_get_name(cookie);
        header += '=';
        header += soup_cookie_get_value(cookie);
    }
    return header;
}

void OnCookiesRead(GObject* source, GAsyncResult* result, gpointer data) {
    auto* request = static_cast<SessionRequest*>(data);
    TessvarnBrowser* browser = request->browser;
    GError* error = nullptr;
    GList* cookies =
        webkit_cookie_manager_get_cookies_finish(WEBKIT_COOKIE_MANAGER(source), result, &error);
    const bool cancelled = error && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
    if (error) g_error_free(error);
    // Cookies that could not be read (their network process ended, and they with it) are
    // none.
    std::string cookie = CookieHeader(cookies);
    g_list_free_full(cookies, reinterpret_cast<GDestroyNotify>(soup_cookie_free));
    // A value longer than any address (a page's scripts may give its address any length, and
    // a page may set cookies without end) is not handed on.
    std::uint32_t tooLong = 0;
    if (request->documentAddress.size() > kLongestValue) {
        request->documentAddress.clear();
        tooLong |= kTessvarnSessionDocument;
    }
    if (cookie.size() > kLongestValue) {
        cookie.clear();
        tooLong |= kTessvarnSessionCookie;
    }
    --browser->sessions.reading;
    if (!cancelled && browser->alive && browser->events.sessionArrived)
        browser->events.sessionArrived(browser->events.context, request->id,
                                       request->documentAddress.c_str(), request->userAgent.c_str(),
                                       cookie.c_str(), tooLong);
    delete request;
    if (browser->alive && !browser->sessions.reading && browser->sessions.clearAfter) {
        browser->sessions.clearAfter = false;
        ClearData(browser);
    }
    Release(browser);
}

}  // namespace

std::string RefererOf(std::string_view address) {
    // The engine writes a web address with its scheme, "//" and its authority, which ends at
    // the first "/", "?" or "#", and its fragment after the first "#": an "@" in the user name
    // or password and a "#" anywhere else are percent-encoded, so the authority's last "@"
    // ends its user information.
    address = address.substr(0, address.find('#'));
    const std::size_t scheme = address.find("://");
    if (scheme == std::string_view::npos) return std::string(address);
    const std::size_t start = scheme + 3;
    const std::size_t end = std::min(address.find_first_of("/?", start), address.size());
    const std::size_t at = address.substr(start, end - start).rfind('@');
    if (at == std::string_view::npos) return std::string(address);
    return std::string(address.substr(0, start)) + std::string(address.substr(start + at + 1));
}

bool ClearWaitsForSessions(TessvarnBrowser* browser) {
    if (!browser->sessions.reading) return false;
    browser->sessions.clearAfter = true;
    return true;
}

void RequestSession(TessvarnBrowser* browser, std::uint64_t requestId, const char* address) {
    if (!browser || !browser->alive) return;
    WebKitSettings* settings = webkit_web_view_get_settings(browser->view);
    const gchar* userAgent = webkit_settings_get_user_agent(settings);
    auto* request = new SessionRequest{browser, requestId, RefererOf(browser->readAddress),
                                       userAgent ? userAgent : ""};
    ++browser->references;
    ++browser->sessions.reading;
    // The view's own data: each view keeps its cookies apart from every other view's.
    WebKitCookieManager* cookies = webkit_website_data_manager_get_cookie_manager(
        webkit_web_view_get_website_data_manager(browser->view));
    webkit_cookie_manager_get_cookies(cookies, address ? address : "", browser->cancellable,
                                      OnCookiesRead, request);
}

}  // namespace tessvarn_webkit

// The site of an address, by libsoup's list of public suffixes.

#include "engine/module/share_site.h"

#include <gio/gio.h>
#include <libsoup/soup.h>

#include <string>

namespace tessvarn_webkit {
namespace {

// The host as the engine sends it: an IP address in its one written form, a name in ASCII
// (an internationalised one as punycode) and lower case. "" when it is none of these.
std::string CanonicalHost(const char* host) {
    if (!host || !*host) return {};
    std::string canonical;
    if (GInetAddress* ip = g_inet_address_new_from_string(host)) {
        gchar* text = g_inet_address_to_string(ip);
        canonical = text;
        g_free(text);
        g_object_unref(ip);
        return canonical;
    }
    // GUri has an international name in punycode already; this puts it in lower case.
    gchar* ascii = g_hostname_to_ascii(host);
    if (!ascii) return {};
    canonical = ascii;
    g_free(ascii);
    return canonical;
}

}  // namespace

std::string SiteOf(const char* address) {
    if (!address) return {};
    GUri* uri = g_uri_parse(address, G_URI_FLAGS_NONE, nullptr);
    if (!uri) return {};
    const char* scheme = g_uri_get_scheme(uri);
    std::string host;
    if (scheme &&
        (g_ascii_strcasecmp(scheme, "http") == 0 || g_ascii_strcasecmp(scheme, "https") == 0))
        host = CanonicalHost(g_uri_get_host(uri));
    g_uri_unref(uri);
    if (host.empty() || g_hostname_is_ip_address(host.c_str())) return host;
    // A name that is a public suffix itself, or stands under no known one (localhost): the host
    // alone is the site.
    const char* base = soup_tld_get_base_domain(host.c_str(), nullptr);
    return base ? std::string(base) : host;
}

bool CodeMayGoTo(const char* from, const char* to) {
    const std::string site = SiteOf(from);
    if (site.empty() || site != SiteOf(to)) return false;
    const bool fromSecure = g_ascii_strncasecmp(from, "https:", 6) == 0;
    const bool toSecure = g_ascii_strncasecmp(to, "https:", 6) == 0;
    return toSecure || !fromSecure;
}

}  // namespace tessvarn_webkit

#pragma once

// The site a share code belongs to, and where it may be sent. GLib and libsoup only, no WebKit,
// so that the rule is tested on its own.

#include <string>

namespace tessvarn_webkit {

/// The site of `address` (UTF-8): its host's registrable domain, the public suffix and one
/// label more as libsoup's list of suffixes has them (pan.baidu.com and yun.baidu.com are
/// baidu.com; a.github.io and b.github.io are two sites), or the host itself where it has
/// none (an IP address, a single-label name such as localhost, a name under no known suffix),
/// in lower-case ASCII. The port does not count. "" when `address` is not an http or https
/// address with a host.
std::string SiteOf(const char* address);

/// Whether the share code of the page at `from` (the share address, or the page it was filled
/// in) may go to `to`: both are http or https addresses of one site, and `to` is not plain
/// http where `from` is https. False for a null address.
bool CodeMayGoTo(const char* from, const char* to);

}  // namespace tessvarn_webkit

#pragma once

#include <string>
#include <string_view>

namespace resolve {

/// What a link's target, as the browser reports it (`href`), is to a download tool.
struct AddressKind {
    enum class Kind {
        kDownload,     ///< an absolute http, https or ftp address as the browser writes one
        kOtherScheme,  ///< an absolute address of another scheme (`scheme`: javascript, data...)
        kUnparsed,     ///< no address the browser could parse (it then reports the attribute
                       ///< as written: spaces, line breaks, a host it refuses...)
    };
    Kind kind;
    /// The scheme in lower case, with kOtherScheme.
    std::string scheme;
};

/// Tells a download address from everything else a qualifying link may lead to. A browser
/// writes a target it could parse in its serialised form: printable ASCII only (spaces,
/// control characters and non-ASCII characters percent-encoded), never `"`, `<` or `>`, the
/// scheme in lower case, a host in lower case (domain names in their ASCII form, IPv4
/// addresses as four decimal numbers, IPv6 in brackets) and a port only when it is not the
/// scheme's own. A target it could not parse keeps the page's text; whatever does not have
/// that form is kUnparsed, so a download address is always one line of one address.
AddressKind KindOfAddress(std::u16string_view href);

/// Whether `href` is a download address: KindOfAddress says kDownload. What a link leads to
/// when it is not (a script, a local file, text with a line break) must never be taken as one.
bool IsDownloadAddress(std::u16string_view href);

}  // namespace resolve

#include "resolve/download_address.h"

#include <algorithm>
#include <array>

namespace resolve {
namespace {

constexpr std::array<std::u16string_view, 3> kDownloadSchemes = {u"http", u"https", u"ftp"};

bool IsLower(char16_t c) { return c >= u'a' && c <= u'z'; }
bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
bool IsHex(char16_t c) {
    return IsDigit(c) || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

// Characters that the browser's serialiser never leaves as they are anywhere in an address.
bool NeverWritten(char16_t c) {
    return c <= u' ' || c >= 0x7F || c == u'"' || c == u'<' || c == u'>';
}

// A decimal number from 0 to 255 without leading zeros, as a serialised IPv4 part.
bool IsIpv4Part(std::u16string_view part) {
    if (part.empty() || part.size() > 3) return false;
    int value = 0;
    for (char16_t c : part) {
        if (!IsDigit(c)) return false;
        value = value * 10 + (c - u'0');
    }
    return value <= 255 && (part.size() == 1 || part.front() != u'0');
}

// A host as the browser serialises it for http, https and ftp.
bool IsSerialisedHost(std::u16string_view host) {
    if (host.empty()) return false;
    if (host.front() == u'[') {
        if (host.size() < 4 || host.back() != u']') return false;
        for (char16_t c : host.substr(1, host.size() - 2))
            if (!IsHex(c) && c != u':' && c != u'.') return false;
        return true;
    }
    for (char16_t c : host) {
        // Domain labels after their ASCII conversion: lower-case letters, digits, "-", "_"
        // and the few other characters a domain may keep.
        if (!IsLower(c) && !IsDigit(c) && c != u'-' && c != u'.' && c != u'_' && c != u'~' &&
            c != u'!' && c != u'$' && c != u'&' && c != u'\'' && c != u'(' && c != u')' &&
            c != u'*' && c != u'+' && c != u',' && c != u';' && c != u'=')
            return false;
    }
    // A host whose last label (before a final ".") is a number is an IPv4 address, which is
    // written as four decimal parts.
    std::u16string_view labels = host;
    if (labels.size() > 1 && labels.back() == u'.') labels.remove_suffix(1);
    const std::size_t lastDot = labels.rfind(u'.');
    const std::u16string_view last =
        lastDot == std::u16string_view::npos ? labels : labels.substr(lastDot + 1);
    const bool decimal = !last.empty() && std::all_of(last.begin(), last.end(), IsDigit);
    const bool hex = last.starts_with(u"0x") && std::all_of(last.begin() + 2, last.end(), IsHex);
    const bool numeric = decimal || hex;
    if (!numeric) return true;
    std::size_t begin = 0;
    for (int part = 0; part < 4; ++part) {
        const std::size_t end = part == 3 ? host.size() : host.find(u'.', begin);
        if (end == std::u16string_view::npos || !IsIpv4Part(host.substr(begin, end - begin)))
            return false;
        begin = end + 1;
    }
    return true;
}

bool IsSerialisedPort(std::u16string_view port) {
    if (port.empty() || port.size() > 5 || (port.size() > 1 && port.front() == u'0')) return false;
    long value = 0;
    for (char16_t c : port) {
        if (!IsDigit(c)) return false;
        value = value * 10 + (c - u'0');
    }
    return value <= 65535;
}

}  // namespace

AddressKind KindOfAddress(std::u16string_view href) {
    const AddressKind unparsed{AddressKind::Kind::kUnparsed, {}};
    // The scheme: a letter, then letters, digits, "+", "-" and ".", then ":".
    const std::size_t colon = href.find(u':');
    if (colon == 0 || colon == std::u16string_view::npos) return unparsed;
    std::string scheme;
    for (std::size_t i = 0; i < colon; ++i) {
        char16_t c = href[i];
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
        if (!IsLower(c) && (i == 0 || (!IsDigit(c) && c != u'+' && c != u'-' && c != u'.')))
            return unparsed;
        scheme += static_cast<char>(c);
    }
    const std::u16string_view written = href.substr(0, colon);
    const auto known = std::find_if(
        kDownloadSchemes.begin(), kDownloadSchemes.end(), [&](std::u16string_view download) {
            return std::equal(scheme.begin(), scheme.end(), download.begin(), download.end());
        });
    if (known == kDownloadSchemes.end()) return {AddressKind::Kind::kOtherScheme, scheme};
    // The browser writes a scheme it has parsed in lower case.
    if (written != *known) return unparsed;
    for (char16_t c : href)
        if (NeverWritten(c)) return unparsed;
    std::u16string_view rest = href.substr(colon + 1);
    if (!rest.starts_with(u"//")) return unparsed;
    rest.remove_prefix(2);
    std::u16string_view authority = rest.substr(0, rest.find_first_of(u"/?#"));
    if (const std::size_t at = authority.rfind(u'@'); at != std::u16string_view::npos)
        authority.remove_prefix(at + 1);
    std::u16string_view host = authority;
    const std::size_t portColon = authority.rfind(u':');
    if (portColon != std::u16string_view::npos &&
        authority.find(u']', portColon) == std::u16string_view::npos) {
        host = authority.substr(0, portColon);
        if (!IsSerialisedPort(authority.substr(portColon + 1))) return unparsed;
    }
    if (!IsSerialisedHost(host)) return unparsed;
    return {AddressKind::Kind::kDownload, {}};
}

bool IsDownloadAddress(std::u16string_view href) {
    return KindOfAddress(href).kind == AddressKind::Kind::kDownload;
}

}  // namespace resolve

// The destinations the engine refuses, read from a web address as the engine's URL parser reads
// it, so that no spelling of a refused host or port the engine would load slips past.

#include "engine/destinations.h"

#include <unicode/uidna.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <iterator>
#include <string>
#include <vector>

namespace engine {
namespace {

// The ports that the engine never connects to for a web page (the Fetch standard's "bad
// ports", other services' ports a page could be used to reach). The engine replaces such a page
// with an empty document and tells nothing, which would pass for a page without links.
constexpr int kBlockedPorts[] = {
    0,    1,    7,    9,    11,   13,   15,   17,   19,   20,   21,   22,   23,   25,
    37,   42,   43,   53,   69,   77,   79,   87,   95,   101,  102,  103,  104,  109,
    110,  111,  113,  115,  117,  119,  123,  135,  137,  139,  143,  161,  179,  389,
    427,  465,  512,  513,  514,  515,  526,  530,  531,  532,  540,  548,  554,  556,
    563,  587,  601,  636,  989,  990,  993,  995,  1719, 1720, 1723, 2049, 3659, 4045,
    4190, 5060, 5061, 6000, 6566, 6665, 6666, 6667, 6668, 6669, 6679, 6697, 10080};

// 0.0.0.0 stands for every address of this host: a connection to it reaches the services that
// listen on any of them. The engine refuses it as it does those ports, and as silently, but
// only in that spelling: the IPv6 addresses that hold it, it connects to.
constexpr std::uint32_t kRefusedAddress = 0;

bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }
bool IsAsciiAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
int HexValue(char c) {
    if (IsAsciiDigit(c)) return c - '0';
    const char lower = AsciiLower(c);
    return lower >= 'a' && lower <= 'f' ? lower - 'a' + 10 : -1;
}
bool EqualsIgnoringCase(std::string_view text, std::string_view lower) {
    return text.size() == lower.size() &&
           std::equal(text.begin(), text.end(), lower.begin(),
                      [](char a, char b) { return AsciiLower(a) == b; });
}

// One dot-separated part of an IPv4 host as a number: decimal, octal after a 0, hexadecimal
// after 0x; "0x" alone is 0. Values that do not fit 32 bits come out as 2^32.
std::optional<std::uint64_t> Ipv4Number(std::string_view part) {
    if (part.empty()) return std::nullopt;
    int radix = 10;
    if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
        part.remove_prefix(2);
        radix = 16;
    } else if (part.size() >= 2 && part[0] == '0') {
        part.remove_prefix(1);
        radix = 8;
    }
    constexpr std::uint64_t kTooLarge = std::uint64_t{1} << 32;
    std::uint64_t value = 0;
    for (char c : part) {
        const int digit = HexValue(c);
        if (digit < 0 || digit >= radix) return std::nullopt;
        value =
            std::min(value * static_cast<std::uint64_t>(radix) + static_cast<std::uint64_t>(digit),
                     kTooLarge);
    }
    return value;
}

std::vector<std::string_view> SplitOnDots(std::string_view text) {
    std::vector<std::string_view> parts;
    for (std::size_t start = 0;;) {
        const std::size_t dot = text.find('.', start);
        parts.push_back(text.substr(start, dot == std::string_view::npos ? dot : dot - start));
        if (dot == std::string_view::npos) return parts;
        start = dot + 1;
    }
}

// Whether a name's last part (one empty last part aside) is a number, which makes the whole
// name an IPv4 address or no host at all.
bool EndsInNumber(std::string_view name) {
    std::vector<std::string_view> parts = SplitOnDots(name);
    if (parts.back().empty()) {
        if (parts.size() == 1) return false;
        parts.pop_back();
    }
    const std::string_view last = parts.back();
    if (!last.empty() && std::all_of(last.begin(), last.end(), IsAsciiDigit)) return true;
    return Ipv4Number(last).has_value();
}

// An IPv4 host of one to four numbers (a trailing dot allowed), the last taking the bytes
// the others leave.
std::optional<std::uint32_t> ParseIpv4(std::string_view name) {
    std::vector<std::string_view> parts = SplitOnDots(name);
    if (parts.back().empty() && parts.size() > 1) parts.pop_back();
    if (parts.size() > 4) return std::nullopt;
    std::vector<std::uint64_t> numbers;
    for (std::string_view part : parts) {
        const std::optional<std::uint64_t> number = Ipv4Number(part);
        if (!number) return std::nullopt;
        numbers.push_back(*number);
    }
    const std::uint64_t last = numbers.back();
    numbers.pop_back();
    if (std::any_of(numbers.begin(), numbers.end(), [](std::uint64_t n) { return n > 255; }))
        return std::nullopt;
    if (last >= (std::uint64_t{1} << (8 * (4 - numbers.size())))) return std::nullopt;
    std::uint64_t address = last;
    for (std::size_t i = 0; i < numbers.size(); ++i) address += numbers[i] << (8 * (3 - i));
    return static_cast<std::uint32_t>(address);
}

using Ipv6 = std::array<std::uint16_t, 8>;

// An IPv6 address between a host's brackets: pieces of up to four hexadecimal digits, one
// `::` for a run of zero pieces, the last two pieces maybe as an IPv4 address in dotted
// decimal (no leading zeros).
std::optional<Ipv6> ParseIpv6(std::string_view text) {
    Ipv6 address{};
    std::size_t pieceIndex = 0;
    std::optional<std::size_t> compress;
    std::size_t at = 0;
    const auto c = [&]() -> char { return at < text.size() ? text[at] : '\0'; };
    const auto atEnd = [&] { return at >= text.size(); };
    if (c() == ':') {
        if (text.size() < 2 || text[1] != ':') return std::nullopt;
        at += 2;
        compress = ++pieceIndex;
    }
    while (!atEnd()) {
        if (pieceIndex == 8) return std::nullopt;
        if (c() == ':') {
            if (compress) return std::nullopt;
            ++at;
            compress = ++pieceIndex;
            continue;
        }
        unsigned value = 0;
        std::size_t length = 0;
        while (length < 4 && !atEnd() && HexValue(c()) >= 0) {
            value = value * 16 + static_cast<unsigned>(HexValue(c()));
            ++at;
            ++length;
        }
        if (c() == '.') {
            if (length == 0 || pieceIndex > 6) return std::nullopt;
            at -= length;
            int numbersSeen = 0;
            while (!atEnd()) {
                if (numbersSeen > 0) {
                    if (c() != '.' || numbersSeen >= 4) return std::nullopt;
                    ++at;
                }
                if (!IsAsciiDigit(c())) return std::nullopt;
                std::optional<unsigned> piece;
                while (IsAsciiDigit(c())) {
                    const auto digit = static_cast<unsigned>(c() - '0');
                    if (!piece) {
                        piece = digit;
                    } else if (*piece == 0) {
                        return std::nullopt;
                    } else {
                        piece = *piece * 10 + digit;
                    }
                    if (*piece > 255) return std::nullopt;
                    ++at;
                }
                address[pieceIndex] =
                    static_cast<std::uint16_t>(address[pieceIndex] * 0x100 + *piece);
                ++numbersSeen;
                if (numbersSeen == 2 || numbersSeen == 4) ++pieceIndex;
            }
            if (numbersSeen != 4) return std::nullopt;
            break;
        }
        if (c() == ':') {
            ++at;
            if (atEnd()) return std::nullopt;
        } else if (!atEnd()) {
            return std::nullopt;
        }
        address[pieceIndex++] = static_cast<std::uint16_t>(value);
    }
    if (compress) {
        std::size_t swaps = pieceIndex - *compress;
        for (pieceIndex = 7; pieceIndex != 0 && swaps > 0; --pieceIndex, --swaps)
            std::swap(address[pieceIndex], address[*compress + swaps - 1]);
    } else if (pieceIndex != 8) {
        return std::nullopt;
    }
    return address;
}

// The shortest spelling: lower-case hexadecimal, the first longest run of two or more zero
// pieces as `::`.
std::string SerializeIpv6(const Ipv6& address) {
    std::optional<std::size_t> compress;
    std::size_t longest = 1;
    for (std::size_t i = 0; i < 8;) {
        std::size_t run = 0;
        while (i + run < 8 && address[i + run] == 0) ++run;
        if (run > longest) {
            longest = run;
            compress = i;
        }
        i += std::max<std::size_t>(run, 1);
    }
    static constexpr char kHex[] = "0123456789abcdef";
    std::string text = "[";
    bool skippingZeros = false;
    for (std::size_t i = 0; i < 8; ++i) {
        if (skippingZeros && address[i] == 0) continue;
        skippingZeros = false;
        if (compress == i) {
            text += i == 0 ? "::" : ":";
            skippingZeros = true;
            continue;
        }
        bool digits = false;
        for (int shift = 12; shift >= 0; shift -= 4) {
            const unsigned digit = (address[i] >> shift) & 0xFu;
            if (digit == 0 && !digits && shift > 0) continue;
            digits = true;
            text += kHex[digit];
        }
        if (i != 7) text += ':';
    }
    return text + "]";
}

// The IPv4 address that an IPv4-mapped (::ffff:a.b.c.d) or IPv4-compatible (::a.b.c.d) IPv6
// address holds.
std::optional<std::uint32_t> HeldIpv4(const Ipv6& address) {
    if (!std::all_of(address.begin(), address.begin() + 5, [](std::uint16_t p) { return p == 0; }))
        return std::nullopt;
    if (address[5] != 0 && address[5] != 0xffff) return std::nullopt;
    return (std::uint32_t{address[6]} << 16) | address[7];
}

std::string SerializeIpv4(std::uint32_t address) {
    return std::to_string(address >> 24) + "." + std::to_string((address >> 16) & 0xFF) + "." +
           std::to_string((address >> 8) & 0xFF) + "." + std::to_string(address & 0xFF);
}

std::string PercentDecode(std::string_view text) {
    std::string decoded;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 &&
            HexValue(text[i + 2]) >= 0) {
            decoded += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
            i += 2;
        } else {
            decoded += text[i];
        }
    }
    return decoded;
}

// A name in the ASCII form IDNA gives it (non-transitional UTS #46 without its checks of
// hyphens and lengths, as the engine maps names): full-width letters and digits, ideographic
// full stops and upper case come out as ASCII. Nothing when IDNA refuses it.
std::optional<std::string> NameToAscii(const std::string& name) {
    const bool plain = std::all_of(name.begin(), name.end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    const std::vector<std::string_view> parts = SplitOnDots(name);
    const auto punycode = [](std::string_view label) {
        return label.size() >= 4 && EqualsIgnoringCase(label.substr(0, 4), "xn--");
    };
    if (plain && std::none_of(parts.begin(), parts.end(), punycode)) {
        std::string lower;
        std::transform(name.begin(), name.end(), std::back_inserter(lower), AsciiLower);
        return lower;
    }
    static const UIDNA* const idna = [] {
        UErrorCode status = U_ZERO_ERROR;
        return uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ |
                                   UIDNA_NONTRANSITIONAL_TO_UNICODE |
                                   UIDNA_NONTRANSITIONAL_TO_ASCII,
                               &status);
    }();
    if (!idna) return std::nullopt;
    constexpr std::uint32_t kAllowedErrors =
        UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG |
        UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;
    std::string ascii(name.size() * 4 + 64, '\0');
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length =
        uidna_nameToASCII_UTF8(idna, name.data(), static_cast<int32_t>(name.size()), ascii.data(),
                               static_cast<int32_t>(ascii.size()), &info, &status);
    if (U_FAILURE(status) || (info.errors & ~kAllowedErrors) != 0 || length <= 0)
        return std::nullopt;
    ascii.resize(static_cast<std::size_t>(length));
    return ascii;
}

// Code points that no name may hold once in ASCII.
bool IsForbiddenInName(char c) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte == 0x7F) return true;
    return std::string_view("#%/:<>?@[\\]^|").find(c) != std::string_view::npos;
}

struct Host {
    std::string text;
    std::optional<std::uint32_t> ipv4;
};

std::optional<Host> ParseHost(std::string_view text) {
    if (text.empty()) return std::nullopt;
    if (text.front() == '[') {
        if (text.size() < 2 || text.back() != ']') return std::nullopt;
        const std::optional<Ipv6> address = ParseIpv6(text.substr(1, text.size() - 2));
        if (!address) return std::nullopt;
        return Host{SerializeIpv6(*address), HeldIpv4(*address)};
    }
    const std::optional<std::string> name = NameToAscii(PercentDecode(text));
    if (!name || name->empty() || std::any_of(name->begin(), name->end(), IsForbiddenInName))
        return std::nullopt;
    if (!EndsInNumber(*name)) return Host{*name, std::nullopt};
    const std::optional<std::uint32_t> address = ParseIpv4(*name);
    if (!address) return std::nullopt;
    return Host{SerializeIpv4(*address), *address};
}

}  // namespace

std::optional<WebDestination> ReadWebDestination(std::string_view address) {
    // Spaces and control characters around the address are dropped, and tabs and line
    // breaks anywhere in it.
    const auto outer = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
    while (!address.empty() && outer(address.front())) address.remove_prefix(1);
    while (!address.empty() && outer(address.back())) address.remove_suffix(1);
    std::string text;
    std::copy_if(address.begin(), address.end(), std::back_inserter(text),
                 [](char c) { return c != '\t' && c != '\n' && c != '\r'; });

    const std::size_t colon = text.find(':');
    if (colon == std::string::npos || colon == 0 || !IsAsciiAlpha(text[0])) return std::nullopt;
    const std::string_view scheme = std::string_view(text).substr(0, colon);
    int defaultPort = 0;
    if (EqualsIgnoringCase(scheme, "http")) {
        defaultPort = 80;
    } else if (EqualsIgnoringCase(scheme, "https")) {
        defaultPort = 443;
    } else {
        return std::nullopt;
    }
    // Any number of slashes and backslashes lead to the authority, which ends at the first
    // slash, backslash, query or fragment; the host and port follow its last @.
    std::string_view rest = std::string_view(text).substr(colon + 1);
    while (!rest.empty() && (rest.front() == '/' || rest.front() == '\\')) rest.remove_prefix(1);
    std::string_view authority = rest.substr(0, rest.find_first_of("/\\?#"));
    if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
        authority.remove_prefix(at + 1);
        if (authority.empty()) return std::nullopt;
    }
    std::size_t portColon = std::string_view::npos;
    bool insideBrackets = false;
    for (std::size_t i = 0; i < authority.size() && portColon == std::string_view::npos; ++i) {
        if (authority[i] == '[') insideBrackets = true;
        if (authority[i] == ']') insideBrackets = false;
        if (authority[i] == ':' && !insideBrackets) portColon = i;
    }
    const std::string_view hostText = authority.substr(0, portColon);
    WebDestination destination;
    destination.port = defaultPort;
    if (portColon != std::string_view::npos) {
        const std::string_view portText = authority.substr(portColon + 1);
        if (!std::all_of(portText.begin(), portText.end(), IsAsciiDigit)) return std::nullopt;
        if (!portText.empty()) {
            int port = 0;
            for (char digit : portText) {
                port = port * 10 + (digit - '0');
                if (port > 65535) return std::nullopt;
            }
            destination.port = port;
        }
    }
    std::optional<Host> host = ParseHost(hostText);
    if (!host) return std::nullopt;
    destination.host = std::move(host->text);
    destination.ipv4 = host->ipv4;
    return destination;
}

std::string RefusedDestination(std::string_view address) {
    const std::optional<WebDestination> destination = ReadWebDestination(address);
    if (!destination) return {};
    if (destination->ipv4 == kRefusedAddress) {
        std::string why = "the engine does not load pages from the address " + destination->host;
        // An IPv6 spelling is named with the address it stands for.
        if (destination->host.front() == '[')
            why += ", which stands for " + SerializeIpv4(*destination->ipv4);
        return why;
    }
    if (std::find(std::begin(kBlockedPorts), std::end(kBlockedPorts), destination->port) !=
        std::end(kBlockedPorts))
        return "the engine does not load pages from port " + std::to_string(destination->port) +
               ", which belongs to another kind of service";
    return {};
}

std::vector<std::string> RefusedHostSpellings() {
    const auto high = static_cast<std::uint16_t>(kRefusedAddress >> 16);
    const auto low = static_cast<std::uint16_t>(kRefusedAddress & 0xFFFF);
    return {SerializeIpv4(kRefusedAddress), SerializeIpv6({0, 0, 0, 0, 0, 0xffff, high, low}),
            SerializeIpv6({0, 0, 0, 0, 0, 0, high, low})};
}

}  // namespace engine

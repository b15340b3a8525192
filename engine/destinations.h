#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

/// Where a web address leads, as the engine reads it: its URL parser follows the WHATWG URL
/// standard, which reads hosts that other parsers take for names (`0x0`, `0`, `0.0.0.0.`,
/// `%30.0.0.0`, full-width digits) as IPv4 addresses and spells every host one way.
struct WebDestination {
    /// The host as the engine spells it: a name in ASCII lower case (IDNA's form), an IPv4
    /// address in dotted decimal, an IPv6 address in brackets, in its shortest form.
    std::string host;
    /// The IPv4 address the host is, or the one that an IPv4-mapped (`::ffff:a.b.c.d`, which
    /// the system connects to over IPv4) or IPv4-compatible (`::a.b.c.d`, `::` among them)
    /// IPv6 address holds: the same refusals apply to it. None for a name or another IPv6
    /// address.
    std::optional<std::uint32_t> ipv4;
    /// The port connected to, the scheme's own (80, 443) when the address names none.
    int port = 0;
};

/// Reads `address` (UTF-8, as typed or as the engine gives it) as the engine does: its scheme
/// http or https, the host and port of its authority. Nothing when it is no http or https
/// address, or one the engine would not load for its authority (a host that is no name and
/// no address, a port above 65535, `[` without `]`, an empty host).
std::optional<WebDestination> ReadWebDestination(std::string_view address);

/// Why the engine must not load `address` (UTF-8) as a page, in words: its host is the
/// address 0.0.0.0, in any spelling, or an IPv6 address that stands for it, or its port is
/// one kept for another kind of service (the Fetch standard's "bad ports", others a page
/// could be used to reach). "" when neither, and for what ReadWebDestination does not read.
std::string RefusedDestination(std::string_view address);

/// The refused hosts as the engine spells them in the addresses it has read (see
/// WebDestination::host), each refused however it was written: 0.0.0.0 and the IPv6 addresses
/// that hold it. For filters over the engine's own requests, whose addresses it has read.
std::vector<std::string> RefusedHostSpellings();

}  // namespace engine

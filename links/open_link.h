#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace links {

/// Why `address` is not handed to the desktop's opener, as a message; nothing when it may be.
/// Opened are absolute addresses whose scheme (in any letter case) is http, https, ftp, magnet
/// or ed2k and which hold no space and no control character (C0, DEL or C1), since a program
/// down the line could split the address there or be told something else by it.
std::optional<std::string> RefusalOf(std::string_view address);

/// Starts `program`, found on PATH, with `args` as its arguments (no shell comes in between)
/// and waits for it. Returns nothing when it started and exited with status 0, else what went
/// wrong, naming the program: it could not be started, its exit status, or its signal. With
/// `quiet`, what the program writes on standard error is dropped.
std::optional<std::string> RunProgram(const std::string& program,
                                      const std::vector<std::string>& args, bool quiet = false);

/// Hands `address` (one that RefusalOf lets through) to the desktop's handler of its scheme,
/// with the scheme in lower case, as one argument: through GIO's `gio open` when it is on PATH
/// and finds a handler (it asks the same handler lists as every desktop, for any letter case of
/// a scheme), else through xdg-open. Returns nothing once a handler has it, else what went
/// wrong, as one message: the openers' own reports on standard error are dropped, and when
/// an opener is not installed, the message names the Debian package that holds it.
std::optional<std::string> OpenAddress(std::string_view address);

}  // namespace links

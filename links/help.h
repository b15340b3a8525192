#pragma once

// What tessvarn-links prints of itself: its help and its version.

#include <string_view>

namespace links {

/// Writes `text` to standard output, which may fail like any output; returns the exit status.
int Print(std::string_view text);

/// Prints the help, translated, with the link forms, the site rules and resolve's limits
/// filled in from where they are kept; returns the exit status.
int PrintHelp();

/// Prints "tessvarn-links (Tessvarn) VERSION"; returns the exit status.
int PrintVersion();

}  // namespace links

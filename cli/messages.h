#pragma once

// The command-line front ends' own messages on standard error, each a line that starts with
// the program's name as people type it: both tessvarn-links and tessvarn-resolve, which runs
// in its place, speak as tessvarn-links.

#include <functional>
#include <string>
#include <string_view>

namespace cli {

/// The name the messages and the help go by.
inline constexpr std::string_view kProgram = "tessvarn-links";

/// Writes "tessvarn-links: " + `message` + a line break as one line. Lines go to standard
/// error, unbuffered, unless a writer is set (SetMessageWriter); a failed write goes unsaid.
void Say(std::string_view message);

/// From now on Say hands each whole line (its line break included) to `writer` instead, or,
/// with an empty one, writes it to standard error again. For a program that writes its
/// messages in order with its results, from one place.
void SetMessageWriter(std::function<void(std::string line)> writer);

/// Says `message`, then `usage` (a command's usage lines, already translated) when it is not
/// empty, then where the help is; returns 2, the exit status of a usage error.
int UsageError(std::string_view message, std::string_view usage = {});

}  // namespace cli

#pragma once

// The arguments of encode, decode and open, read by their option tables (cli/command_table.h).

#include <optional>
#include <span>
#include <string_view>

#include "links/commands.h"

namespace links {

/// Reads `args` (the words after the command) into `options`, whose command is set. Prints
/// the help when they ask for it, or says what is wrong; either way returns the exit status
/// then, else nothing.
std::optional<int> ParseOptions(std::span<const std::string_view> args, Options& options);

}  // namespace links

#pragma once

// The commands of tessvarn-links and their options, one table each (see cli/option_table.h):
// what both front ends parse, what the help and the usage lines are made from, and what the
// tests hold the man page and the completion script to. A new option is a row here, a line of
// the man page's OPTIONS and a word of the completion.

#include <span>

#include "cli/option_table.h"

namespace cli {

/// encode's --form: one link form, by encoding::kLinkForms' names; its meaning an
/// encoding::LinkKind.
extern const Option kFormOption;
/// decode's and open's --charset; its meaning an encoding::Charset.
extern const Option kCharsetOption;
/// resolve's options.
extern const Option kJsonOption, kAria2Option, kAria2RpcOption, kAria2SecretFileOption, kJobsOption,
    kTimeoutOption;
/// The options that stand where the command goes.
extern const Option kHelpOption, kVersionOption;

extern const Command kEncodeCommand, kDecodeCommand, kOpenCommand, kResolveCommand;

/// Every command, in the order of the usage lines and the help.
extern const std::span<const Command* const> kCommands;
/// The options that stand where a command goes, in the order of the help.
extern const std::span<const Option* const> kGlobalOptions;
/// Those of kGlobalOptions that every command takes too, by their bare names (without "="),
/// besides its own options: --help.
extern const std::span<const Option* const> kEveryCommandsOptions;

}  // namespace cli

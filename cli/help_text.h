#pragma once

// The paragraphs of the help that the option tables make: the usage lines, each command's
// paragraph and the global options', composed in English as the catalogues know them, each
// one message. Their placeholders (the link forms' names, resolve's limits) are the help's to
// fill in.

#include <span>
#include <string>
#include <string_view>

#include "cli/option_table.h"

namespace cli {

/// The column where the commands' descriptions start, and the options' under them; the width
/// the help keeps within.
inline constexpr std::size_t kCommandColumn = 10;
inline constexpr std::size_t kOptionColumn = 20;
inline constexpr std::size_t kHelpWidth = 80;

/// A message that the help composes from the tables, untranslated.
struct ComposedMessage {
    std::string text;
    /// Whether its placeholders are filled in when it is printed; in another, a "%" stands
    /// for itself.
    bool filledIn = false;
    /// For its translators (without "TRANSLATORS:"); a note's lines are split at "\n".
    std::span<const std::string_view> notes = {};
};

/// The usage lines of every command of kCommands, then of kGlobalOptions:
/// "Usage: tessvarn-links encode [--form %s] [ADDRESS ...]\n  or:  ...". "%s" stands for the
/// link forms' names, joined by "|".
const ComposedMessage& UsageMessage();

/// resolve's usage line alone, which its usage errors show: "Usage: tessvarn-links resolve ...".
const ComposedMessage& ResolveUsageMessage();

/// The paragraph of `command` (one of kCommands): its name and description, then each of its
/// options that no command before it has described already.
const ComposedMessage& CommandMessage(const Command& command);

/// The paragraph of kGlobalOptions: "  -h, --help     show this help and exit\n...".
const ComposedMessage& GlobalOptionsMessage();

/// Every message above, each once: what xgettext is to find (po/help_messages.cpp).
std::span<const ComposedMessage* const> ComposedMessages();

}  // namespace cli

/*
 * Turns the words after encode, decode or open into Options: the command already set there picks
 * the option table, the words are read by it, and the caller gets either an exit status to end
 * with or filled-in options.
 */
#include "links/options.h"

#include <string>

#include "cli/command_table.h"
#include "cli/messages.h"
#include "i18n/messages.h"
#include "links/help.h"

namespace links {
namespace {

const cli::Command& TableOf(Options::Command command) {
    switch (command) {
        case Options::Command::kEncode:
            return cli::kEncodeCommand;
        case Options::Command::kDecode:
            return cli::kDecodeCommand;
        case Options::Command::kOpen:
            break;
    }
    return cli::kOpenCommand;
}

}  // namespace

std::optional<int> ParseOptions(std::span<const std::string_view> args, Options& options) {
    const cli::Command& command = TableOf(options.command);
    const cli::ParsedOptions parsed =
        cli::ParseOptions(args, command.options, cli::kEveryCommandsOptions);
    // Tested before the refusal, so a request for help wins over a bad option.
    if (parsed.stoppedAt) return PrintHelp();
    if (parsed.refusal) {
        // An empty message marks an option the table does not know, worded here because the
        // command's name belongs in it.
        if (!parsed.refusal->message.empty()) return cli::UsageError(parsed.refusal->message);
        // TRANSLATORS: %1$s is the option as given, %2$s the command (encode, decode...).
        return cli::UsageError(i18n::Format(_("unknown option '%1$s' for %2$s"),
                                            std::string(parsed.refusal->name).c_str(),
                                            std::string(command.name).c_str()));
    }
    // Each assignment replaces the last, so of a repeated option the final one counts; options not
    // given keep the caller's values.
    for (const cli::GivenOption& given : parsed.given) {
        if (given.option == &cli::kFormOption)
            options.kinds = {static_cast<encoding::LinkKind>(given.meaning)};
        else if (given.option == &cli::kCharsetOption)
            options.charset = static_cast<encoding::Charset>(given.meaning);
    }
    options.operands = parsed.operands;
    return std::nullopt;
}

}  // namespace links

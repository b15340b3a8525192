/*
 * Turns the words after the program name into Options. cli::ParseOptions splits them by resolve's
 * table; ParseArguments then copies each given option to its field and checks the combinations.
 * The first problem met is said and its exit status returned, with the options perhaps partly
 * filled.
 */
#include "resolve_cli/options.h"

#include <cstdio>
#include <string_view>

#include "cli/command_table.h"
#include "cli/help_text.h"
#include "cli/messages.h"
#include "i18n/messages.h"
#include "resolve_cli/aria2_rpc.h"

namespace resolve_cli {
namespace {

// Says `message` as a usage error, with resolve's usage lines; returns its exit status.
int UsageError(std::string_view message) {
    return cli::UsageError(message, _(cli::ResolveUsageMessage().text.c_str()));
}

}  // namespace

std::string SecondsText(double seconds) {
    char text[32];
    // %g keeps six significant digits and drops trailing zeros: 1234.5678 gives 1234.57.
    std::snprintf(text, sizeof text, "%g", seconds);
    return text;
}

std::optional<int> ParseArguments(int argc, char** argv, Options& options) {
    const std::vector<std::string_view> words(argv + 1, argv + argc);
    const cli::ParsedOptions parsed = cli::ParseOptions(words, cli::kResolveCommand.options);
    if (parsed.refusal) {
        // A refusal without a message of its own is reported as an unknown option.
        if (!parsed.refusal->message.empty()) return UsageError(parsed.refusal->message);
        return UsageError(i18n::Format(_("unknown option '%s' for resolve"),
                                       std::string(parsed.refusal->name).c_str()));
    }
    for (const cli::GivenOption& given : parsed.given) {
        // Options are told apart by the address of their table entry, not by name; when one that
        // takes a value is given twice, the later entry wins.
        if (given.option == &cli::kJsonOption) {
            options.json = true;
        } else if (given.option == &cli::kAria2Option) {
            options.aria2 = true;
        } else if (given.option == &cli::kAria2RpcOption) {
            // The address only after "=": "--aria2-rpc" alone is aria2's own default.
            options.aria2Rpc = std::string(given.value.value_or(Aria2Rpc::kDefaultEndpoint));
        } else if (given.option == &cli::kAria2SecretFileOption) {
            options.aria2SecretFile = std::string(*given.value);
        } else if (given.option == &cli::kJobsOption) {
            options.jobs = static_cast<int>(given.number);
        } else if (given.option == &cli::kTimeoutOption) {
            options.timeoutSeconds = given.number;
        }
    }
    // Checked after the loop, so the order of the options doesn't matter. --json with --aria2
    // counts 2 and is refused; a flag set twice still counts 1.
    if (int(options.json) + int(options.aria2) + int(options.aria2Rpc.has_value()) > 1)
        return UsageError(_("--json, --aria2 and --aria2-rpc go one at a time"));
    if (options.aria2SecretFile && !options.aria2Rpc)
        return UsageError(_("--aria2-secret-file goes with --aria2-rpc"));
    if (options.aria2Rpc) {
        if (const std::string problem = Aria2Rpc::CheckEndpoint(*options.aria2Rpc);
            !problem.empty())
            return UsageError(problem);
    }
    options.operands.assign(parsed.operands.begin(), parsed.operands.end());
    // When false, the run takes its addresses from standard input.
    options.fromArguments = !options.operands.empty();
    return std::nullopt;
}

}  // namespace resolve_cli

// tessvarn-links: the command-line companion of the window. Encodes direct addresses into
// the three download-manager links and decodes such links back, from arguments or line by
// line from standard input, opens a clicked link's address through the desktop, and resolves
// share pages (resolve, which runs the browser front end tessvarn-resolve in its place).
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command_table.h"
#include "cli/line_io.h"
#include "cli/messages.h"
#include "i18n/messages.h"
#include "links/commands.h"
#include "links/help.h"
#include "links/options.h"
#include "links/run_resolver.h"

int main(int argc, char** argv) {
    // resolve's front end, run in this program's place, tells closed streams for itself.
    cli::HoldClosedStreams(argc > 1 && std::string_view(argv[1]) == cli::kResolveCommand.name);
    i18n::SetUpMessages();
    std::vector<std::string_view> args(argv + 1, argv + argc);
    if (args.empty())
        return cli::UsageError(_("missing command (encode, decode, open or resolve)"));
    const std::string_view command = args.front();
    if (const cli::Option* global = cli::FindOption(cli::kGlobalOptions, command))
        return global == &cli::kHelpOption ? links::PrintHelp() : links::PrintVersion();
    args.erase(args.begin());
    if (command == cli::kResolveCommand.name)
        return links::AsksForHelp(args) ? links::PrintHelp() : links::RunResolver(argc, argv);
    links::Options options;
    if (command == cli::kEncodeCommand.name) {
        options.command = links::Options::Command::kEncode;
    } else if (command == cli::kDecodeCommand.name) {
        options.command = links::Options::Command::kDecode;
    } else if (command == cli::kOpenCommand.name) {
        options.command = links::Options::Command::kOpen;
    } else if (command.starts_with("-")) {
        return cli::UsageError(
            i18n::Format(_("unknown option '%s'"), std::string(command).c_str()));
    } else {
        return cli::UsageError(
            i18n::Format(_("unknown command '%s' (encode, decode, open or resolve)"),
                         std::string(command).c_str()));
    }
    if (std::optional<int> status = links::ParseOptions(args, options)) return *status;
    switch (options.command) {
        case links::Options::Command::kEncode:
            return links::Encode(options);
        case links::Options::Command::kDecode:
            return links::Decode(options);
        case links::Options::Command::kOpen:
            break;
    }
    return links::Open(options);
}

#include "links/run_resolver.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command_table.h"
#include "cli/messages.h"
#include "i18n/messages.h"
#include "platform/program_folders.h"

namespace links {
namespace {

// The browser front end that resolve runs in this program's place, found where the engine
// module is (platform::kEngineFolders).
constexpr std::string_view kResolver = "tessvarn-resolve";

}  // namespace

int RunResolver(int argc, char** argv) {
    const std::string self = platform::ExecutableFolder();
    std::string lookedIn;
    for (const char* folder : platform::kEngineFolders) {
        const std::filesystem::path path =
            (std::filesystem::path(self) / folder / kResolver).lexically_normal();
        if (!lookedIn.empty()) lookedIn += ", ";
        lookedIn += path.string();
        if (self.empty() || access(path.c_str(), X_OK) != 0) continue;
        std::vector<char*> arguments = {argv[0]};
        for (int i = 2; i < argc; ++i) arguments.push_back(argv[i]);
        arguments.push_back(nullptr);
        execv(path.c_str(), arguments.data());
        // TRANSLATORS: the program's path, then the system's reason.
        cli::Say(i18n::Format(_("cannot run %1$s: %2$s"), path.c_str(), std::strerror(errno)));
        return 1;
    }
    cli::Say(i18n::Format(
        // TRANSLATORS: %1$s is the program looked for, %2$s the folders looked in, separated
        // by ", "; "cmake --install without --component links" is typed as it stands.
        _("resolve needs Tessvarn's browser engine, which is missing here (no %1$s in %2$s); it "
          "is installed with the whole of Tessvarn (its Debian package, or cmake --install "
          "without --component links)"),
        std::string(kResolver).c_str(), lookedIn.c_str()));
    return 1;
}

bool AsksForHelp(std::span<const std::string_view> args) {
    for (std::string_view arg : args) {
        if (arg == "--") return false;
        if (cli::FindOption(cli::kEveryCommandsOptions, arg)) return true;
    }
    return false;
}

}  // namespace links

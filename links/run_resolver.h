#pragma once

// resolve, which tessvarn-links hands to the browser front end tessvarn-resolve: run in this
// program's place (exec), so that the converter itself never loads a browser or GTK.

#include <span>
#include <string_view>

namespace links {

/// Runs tessvarn-resolve, found where the engine module is (platform::kEngineFolders), in
/// this program's place with the arguments after "resolve"; returns, with the exit status,
/// only when it can't, having said why.
int RunResolver(int argc, char** argv);

/// Whether `args` ask for the help (by an option that every command takes, cli's
/// kEveryCommandsOptions, as a word of its own) before any "--" that ends the options: the
/// converter answers that itself, before anything else of resolve's is read.
bool AsksForHelp(std::span<const std::string_view> args);

}  // namespace links

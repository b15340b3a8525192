#pragma once

#include <array>
#include <string>

struct TessvarnWebKitApi;

namespace engine {

/// The file name of the browser-engine module.
inline constexpr const char* kModuleName = "libtessvarn_webkit.so";

/// Where the module and the engine process's program may stand, relative to the running
/// executable's folder: beside it (the build tree), and in the installed layout,
/// <prefix>/lib/tessvarn beside <prefix>/bin.
inline constexpr std::array<const char*, 2> kEngineFolders = {".", "../lib/tessvarn"};

/// What opening the module gave: its function table, or why there is none.
struct OpenedModule {
    /// The module's table, of this program's interface version; nullptr when none was found.
    const TessvarnWebKitApi* api = nullptr;
    /// Without a table: every place looked in and what was found there, in one line of text.
    std::string problem;
};

/// Opens the browser-engine module the first time it is called and answers the same from then
/// on (the module is never closed: the GTK types and the engine's threads it starts can't be
/// unloaded). The module is looked for beside the running executable (the build tree) and in
/// ../lib/tessvarn from its folder (the installed layout); a file there that does not load or
/// is of another interface version is passed over. Its libraries look their symbols up among
/// their own dependencies first where nothing the program holds could differ from what they
/// find there (see ExecutableCopiesVariables). Safe to call from any one thread at a time.
const OpenedModule& OpenModule();

/// Whether the running executable holds copies of shared libraries' variables (copy
/// relocations), or this can't be told. The module is then opened the ordinary way, with the
/// program's libraries searched first for every symbol.
bool ExecutableCopiesVariables();

/// The folder of the running executable, without a trailing slash ("" if it can't be told).
std::string ExecutableFolder();

}  // namespace engine

#pragma once

#include <string>

struct TessvarnWebKitApi;

namespace engine {

/// What opening the module gave: its function table, or why there is none.
struct OpenedModule {
    /// The module's table, of this program's interface version; nullptr when none was found.
    const TessvarnWebKitApi* api = nullptr;
    /// Without a table: every place looked in and what was found there, in one line of text.
    std::string problem;
};

/// Opens the browser-engine module the first time it is called and answers the same from then
/// on (the module is never closed: the GTK types and the engine's threads it starts can't be
/// unloaded). The module is looked for in platform::kEngineFolders (beside the running
/// executable, then where it is installed); a file there that does not load or
/// is of another interface version is passed over. Its libraries look their symbols up among
/// their own dependencies first where nothing the program holds could differ from what they
/// find there (see ExecutableCopiesVariables). Safe to call from any one thread at a time.
const OpenedModule& OpenModule();

/// Whether the running executable holds copies of shared libraries' variables (copy
/// relocations), or this can't be told. The module is then opened the ordinary way, with the
/// program's libraries searched first for every symbol.
bool ExecutableCopiesVariables();

}  // namespace engine

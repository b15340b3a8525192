#pragma once

#include <array>
#include <string>

namespace platform {

/// The folder of the running executable, without a trailing slash ("" if it can't be told).
std::string ExecutableFolder();

/// The file name of the browser-engine module.
extern const char* const kModuleFileName;

/// Where the engine module, the engine process's program and the resolve front end may
/// stand, relative to the running executable's folder: beside it (the build tree), and in the
/// installed layout, the module's folder as seen from the programs' folder (<prefix>/lib/tessvarn
/// beside <prefix>/bin).
extern const std::array<const char*, 2> kEngineFolders;

}  // namespace platform

#include "engine/module_loader.h"

#include <dlfcn.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <system_error>

#include "engine/webkit_module_abi.h"

namespace engine {
namespace {

// Where the module may stand, relative to the executable's folder: beside it (the build
// tree), and in the installed layout, <prefix>/lib/tessvarn beside <prefix>/bin.
constexpr std::array<const char*, 2> kModuleFolders = {".", "../lib/tessvarn"};

OpenedModule Open() {
    OpenedModule opened;
    const std::string folder = ExecutableFolder();
    for (const char* relative : kModuleFolders) {
        std::error_code error;
        const std::filesystem::path path = std::filesystem::weakly_canonical(
            std::filesystem::path(folder) / relative / kModuleName, error);
        if (error) continue;
        if (!opened.problem.empty()) opened.problem += "; ";
        opened.problem += path.string();
        if (!std::filesystem::is_regular_file(path, error)) {
            opened.problem += ": not there";
            continue;
        }
        void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            const char* why = dlerror();
            opened.problem += std::string(": ") + (why ? why : "does not load");
            continue;
        }
        auto entry =
            reinterpret_cast<TessvarnWebKitApiEntry>(dlsym(handle, kTessvarnWebKitApiSymbol));
        const TessvarnWebKitApi* table = entry ? entry() : nullptr;
        if (table && table->abiVersion == kTessvarnWebKitAbiVersion) {
            opened.api = table;
            opened.problem.clear();
            return opened;
        }
        // A module of another build: leave it loaded (unloading GTK code is unsafe) and look
        // further.
        opened.problem += table ? ": of interface version " + std::to_string(table->abiVersion) +
                                      ", not " + std::to_string(kTessvarnWebKitAbiVersion)
                                : ": not a Tessvarn engine module";
    }
    return opened;
}

}  // namespace

const OpenedModule& OpenModule() {
    static const OpenedModule opened = Open();
    return opened;
}

std::string ExecutableFolder() {
    std::error_code error;
    const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return {};
    return executable.parent_path().string();
}

}  // namespace engine

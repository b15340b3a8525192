/*
 * Finds the running program's folder and lists the places, relative to it, that callers search.
 */
#include "platform/program_folders.h"

#include <filesystem>
#include <system_error>

#if !defined(TESSVARN_MODULE_FILE_NAME) || !defined(TESSVARN_MODULE_FOLDER_FROM_BIN)
#error "TESSVARN_MODULE_FILE_NAME and TESSVARN_MODULE_FOLDER_FROM_BIN must be defined by the build"
#endif

namespace platform {

const char* const kModuleFileName = TESSVARN_MODULE_FILE_NAME;

// RunResolver takes the first hit, so a copy beside the program wins.
const std::array<const char*, 2> kEngineFolders = {".", TESSVARN_MODULE_FOLDER_FROM_BIN};

std::string ExecutableFolder() {
    std::error_code error;
    // Linux's link to the running file, whatever argv[0] says.
    const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return {};
    return executable.parent_path().string();
}

}  // namespace platform

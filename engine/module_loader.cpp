#include "engine/module_loader.h"

#include <dlfcn.h>
#include <elf.h>
#include <link.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "engine/module/webkit_module_abi.h"
#include "platform/program_folders.h"

namespace engine {
namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || \
    __has_feature(memory_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

// Whether the module's own dependencies may be searched first for the symbols of the libraries
// it brings (RTLD_DEEPBIND). Each of the engine's tens of thousands of symbol references
// otherwise goes through every library the program already has (the window toolkit's dozens)
// before its own: much of the module's opening, which a first press waits for. Searched
// first, the module's libraries bind to the same already loaded libraries where they are
// theirs too, and differ only where the program has put something in front of them:
//   - a preloaded library (LD_PRELOAD, /etc/ld.so.preload), such as another malloc, which
//     every library must reach alike;
//   - a sanitizer's runtime, which intercepts in the same way (and refuses RTLD_DEEPBIND);
//   - copies of library variables in the executable (copy relocations), such as environ or
//     __libc_single_threaded, which their library updates in the copy: searched first, the
//     original would be found, and never changes.
// Our programs are built with no such copies (-mno-direct-extern-access); this is checked.
bool OwnDependenciesFirst() {
    if (kSanitized) return false;
    if (const char* preload = std::getenv("LD_PRELOAD"); preload && *preload) return false;
    std::error_code error;
    if (std::filesystem::file_size("/etc/ld.so.preload", error) > 0 && !error) return false;
    return !ExecutableCopiesVariables();
}

OpenedModule Open() {
    OpenedModule opened;
    const int flags = RTLD_NOW | RTLD_LOCAL | (OwnDependenciesFirst() ? RTLD_DEEPBIND : 0);
    const std::string folder = platform::ExecutableFolder();
    for (const char* relative : platform::kEngineFolders) {
        std::error_code error;
        const std::filesystem::path path = std::filesystem::weakly_canonical(
            std::filesystem::path(folder) / relative / platform::kModuleFileName, error);
        if (error) continue;
        if (!opened.problem.empty()) opened.problem += "; ";
        opened.problem += path.string();
        if (!std::filesystem::is_regular_file(path, error)) {
            opened.problem += ": not there";
            continue;
        }
        void* handle = dlopen(path.c_str(), flags);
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

bool ExecutableCopiesVariables() {
#if defined(__x86_64__) || defined(__aarch64__)
#if defined(__x86_64__)
    constexpr unsigned kCopy = R_X86_64_COPY;
#else
    constexpr unsigned kCopy = R_AARCH64_COPY;
#endif
    int copies = -1;  // not told
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* data) {
            int& found = *static_cast<int*>(data);
            // The first object is the executable.
            const ElfW(Dyn)* dynamic = nullptr;
            for (int i = 0; i < info->dlpi_phnum; ++i)
                if (info->dlpi_phdr[i].p_type == PT_DYNAMIC)
                    dynamic = reinterpret_cast<const ElfW(Dyn)*>(info->dlpi_addr +
                                                                 info->dlpi_phdr[i].p_vaddr);
            if (!dynamic) return 1;
            ElfW(Addr) table = 0;
            std::size_t size = 0, entry = sizeof(ElfW(Rela));
            for (const ElfW(Dyn)* d = dynamic; d->d_tag != DT_NULL; ++d) {
                if (d->d_tag == DT_RELA) table = d->d_un.d_ptr;
                if (d->d_tag == DT_RELASZ) size = d->d_un.d_val;
                if (d->d_tag == DT_RELAENT) entry = d->d_un.d_val;
            }
            found = 0;
            if (!table || !entry) return 1;
            // The dynamic loader may have made the addresses absolute where it found them.
            if (table < info->dlpi_addr) table += info->dlpi_addr;
            for (std::size_t offset = 0; offset + sizeof(ElfW(Rela)) <= size; offset += entry) {
                const auto* rela = reinterpret_cast<const ElfW(Rela)*>(table + offset);
                if (ELF64_R_TYPE(rela->r_info) == kCopy) {
                    found = 1;
                    break;
                }
            }
            return 1;
        },
        &copies);
    return copies != 0;
#else
    return true;
#endif
}

}  // namespace engine

/*
 * Connects the process to its gettext catalogues and builds the texts shown to users.
 * SetUpMessages settles the locale and the catalogue folder once, as process-wide gettext state
 * that later Translate calls rely on. TranslateParagraphs passes each paragraph through Translate,
 * while Format only fills in placeholders.
 */
#include "i18n/messages.h"

#include <libintl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <clocale>
#include <cstdarg>
#include <cstdio>

#include "platform/program_folders.h"

#ifndef TESSVARN_LOCALEDIR
#error "TESSVARN_LOCALEDIR and the folders relative to the programs must be defined by the build"
#endif

namespace i18n {
namespace {

bool IsFolder(const std::string& path) {
    struct stat info{};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The catalogues' folder as the installed layout places it beside the running program's own
// folder (bin/, or the engine's lib/tessvarn), when it is there.
std::string CatalogueFolderBesideProgram() {
    const std::string program = platform::ExecutableFolder();
    if (program.empty()) return {};
    // The first folder that exists wins, whether or not it holds a catalogue.
    for (const char* fromFolder : {TESSVARN_LOCALE_FROM_BIN, TESSVARN_LOCALE_FROM_MODULE_DIR}) {
        std::string folder = program + "/" + fromFolder;
        if (IsFolder(folder)) return folder;
    }
    return {};
}

}  // namespace

void SetUpMessages() {
    // Without this call the process stays in the "C" locale, where gettext returns messages
    // untranslated.
    std::setlocale(LC_ALL, "");
    std::string folder = CatalogueFolderBesideProgram();
    if (folder.empty()) folder = TESSVARN_LOCALEDIR;
    ::bindtextdomain(kTextDomain, folder.c_str());
    ::textdomain(kTextDomain);
}

const char* Translate(const char* message) { return ::dgettext(kTextDomain, message); }

std::string Format(const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    std::va_list measure;
    va_copy(measure, args);
    // Measuring uses up its argument list, hence the copy; `args` stays unread for the second
    // pass.
    const int length = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    std::string text;
    // A formatting error (negative length) gives an empty string, as does empty output.
    if (length > 0) {
        text.resize(static_cast<std::size_t>(length));
        // The extra one is for the terminator: "%d" with 42 measures 2 and writes 3 bytes, the
        // last over the string's own null.
        std::vsnprintf(text.data(), text.size() + 1, format, args);
    }
    va_end(args);
    return text;
}

std::string TranslateParagraphs(std::span<const char* const> paragraphs) {
    std::string text;
    for (const char* paragraph : paragraphs) {
        // "A" and "B" become "A\n", then "\n", then "B\n".
        if (!text.empty()) text.append("\n");
        text.append(Translate(paragraph)).append("\n");
    }
    return text;
}

}  // namespace i18n

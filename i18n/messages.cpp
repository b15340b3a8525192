#include "i18n/messages.h"

#include <libintl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <clocale>
#include <cstdarg>
#include <cstdio>

#include "platform/program_folders.h"

#ifndef TESSVARN_LOCALEDIR
#error "TESSVARN_LOCALEDIR and TESSVARN_LOCALE_FROM_BIN must be defined by the build"
#endif

namespace i18n {
namespace {

bool IsFolder(const std::string& path) {
    struct stat info{};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The catalogues' folder beside the running program, when it is there.
std::string CatalogueFolderBesideProgram() {
    const std::string program = platform::ExecutableFolder();
    if (program.empty()) return {};
    std::string folder = program + "/" + TESSVARN_LOCALE_FROM_BIN;
    return IsFolder(folder) ? folder : std::string();
}

}  // namespace

void SetUpMessages() {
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
    const int length = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    std::string text;
    if (length > 0) {
        text.resize(static_cast<std::size_t>(length));
        std::vsnprintf(text.data(), text.size() + 1, format, args);
    }
    va_end(args);
    return text;
}

std::string TranslateParagraphs(std::span<const char* const> paragraphs) {
    std::string text;
    for (const char* paragraph : paragraphs) {
        if (!text.empty()) text.append("\n");
        text.append(Translate(paragraph)).append("\n");
    }
    return text;
}

}  // namespace i18n

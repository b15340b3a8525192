#include "links/open_link.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "encoding/text_conversion.h"
#include "i18n/messages.h"

extern char** environ;

namespace links {
namespace {

constexpr std::array<std::string_view, 5> kOpenedSchemes = {"http", "https", "ftp", "magnet",
                                                            "ed2k"};
bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The scheme of an absolute address (RFC 3986: a letter, then letters, digits, "+", "-" and
// ".", then ":"), in lower case; empty when the address has none.
std::string SchemeOf(std::string_view address) {
    const std::size_t colon = address.find(':');
    if (colon == 0 || colon == std::string_view::npos || !IsLetter(address[0])) return {};
    std::string scheme;
    for (char c : address.substr(0, colon)) {
        if (!IsLetter(c) && !IsDigit(c) && c != '+' && c != '-' && c != '.') return {};
        scheme += encoding::AsciiLower(c);
    }
    return scheme;
}

// A space, or a control character of C0, DEL or C1 (U+0080 to U+009F, "\xC2\x80" to
// "\xC2\x9F" in UTF-8).
bool HasSpaceOrControl(std::string_view address) {
    for (std::size_t i = 0; i < address.size(); ++i) {
        const auto byte = static_cast<unsigned char>(address[i]);
        if (byte <= 0x20 || byte == 0x7F) return true;
        if (byte == 0xC2 && i + 1 < address.size() &&
            static_cast<unsigned char>(address[i + 1]) <= 0x9F)
            return true;
    }
    return false;
}

}  // namespace

std::optional<std::string> RefusalOf(std::string_view address) {
    if (address.empty()) return _("the link's address is empty");
    if (HasSpaceOrControl(address))
        return _("the link's address holds a space or a control character");
    const std::string scheme = SchemeOf(address);
    if (scheme.empty()) {
        return _(
            "the link's address has no scheme (only http, https, ftp, magnet and ed2k "
            "addresses are opened)");
    }
    for (std::string_view opened : kOpenedSchemes)
        if (scheme == opened) return std::nullopt;
    // TRANSLATORS: %s is the address's scheme, such as "file" or "javascript".
    return i18n::Format(_("the link's address is a %s: address (only http, https, ftp, magnet "
                          "and ed2k addresses are opened)"),
                        scheme.c_str());
}

namespace {

// How a program run by RunProgram ended: `error` as RunProgram gives it, and the exit status
// when it exited.
struct Ending {
    std::optional<std::string> error;
    std::optional<int> exitStatus;
};

Ending RunAndWait(const std::string& program, const std::vector<std::string>& args, bool quiet) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    if (quiet) ::posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    const int error =
        ::posix_spawnp(&child, program.c_str(), &actions, nullptr, argv.data(), environ);
    ::posix_spawn_file_actions_destroy(&actions);
    if (error)
        return {i18n::Format(_("cannot start %1$s: %2$s"), program.c_str(), std::strerror(error)),
                std::nullopt};
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) {
            return {i18n::Format(_("cannot wait for %1$s: %2$s"), program.c_str(),
                                 std::strerror(errno)),
                    std::nullopt};
        }
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return {std::nullopt, 0};
    if (WIFEXITED(status)) {
        return {
            i18n::Format(_("%1$s failed (exit status %2$d)"), program.c_str(), WEXITSTATUS(status)),
            WEXITSTATUS(status)};
    }
    // TRANSLATORS: the program, the signal's number and the system's name for it.
    return {i18n::Format(_("%1$s ended by signal %2$d (%3$s)"), program.c_str(), WTERMSIG(status),
                         ::strsignal(WTERMSIG(status))),
            std::nullopt};
}

}  // namespace

std::optional<std::string> RunProgram(const std::string& program,
                                      const std::vector<std::string>& args, bool quiet) {
    return RunAndWait(program, args, quiet).error;
}

namespace {

// xdg-open's exit status when no tool for the address is there: no handler, no browser.
constexpr int kXdgOpenFoundNoTool = 3;

bool OnPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::string_view folders = path ? path : "";
    while (!folders.empty()) {
        const std::size_t colon = folders.find(':');
        const std::string_view folder = folders.substr(0, colon);
        const std::string candidate =
            (folder.empty() ? std::string(".") : std::string(folder)) + "/" + program;
        if (::access(candidate.c_str(), X_OK) == 0) return true;
        if (colon == std::string_view::npos) break;
        folders.remove_prefix(colon + 1);
    }
    return false;
}

}  // namespace

std::optional<std::string> OpenAddress(std::string_view address) {
    // Schemes are case-insensitive, and handlers are registered under the lower-case one.
    const std::size_t colon = address.find(':');
    std::string canonical = SchemeOf(address) + std::string(address.substr(colon));
    // xdg-open on a desktop that it does not know (no GNOME, KDE or Xfce session) matches
    // schemes letter for letter, and takes an address whose scheme holds a digit (ed2k:) for
    // a file name; GIO does neither. When GIO finds no handler, xdg-open may still find a
    // browser of its own.
    const bool gio = OnPath("gio");
    const bool xdgOpen = OnPath("xdg-open");
    if (!gio && !xdgOpen) {
        return _(
            "cannot open the address: neither gio (Debian package libglib2.0-bin) nor "
            "xdg-open (package xdg-utils) is installed");
    }
    if (gio) {
        const std::optional<std::string> failed = RunProgram("gio", {"open", canonical}, true);
        if (!failed) return std::nullopt;
        if (!xdgOpen) {
            // TRANSLATORS: %s says how gio failed.
            return i18n::Format(_("%s; xdg-open (Debian package xdg-utils) is not installed"),
                                failed->c_str());
        }
    }
    // xdg-open's own account of a failure (each browser it tried and did not find) is replaced
    // by the program's one line.
    const Ending ending = RunAndWait("xdg-open", {canonical}, true);
    if (ending.exitStatus == kXdgOpenFoundNoTool) {
        return i18n::Format(_("xdg-open found no program to open the address with (exit status "
                              "%d)"),
                            kXdgOpenFoundNoTool);
    }
    return ending.error;
}

}  // namespace links

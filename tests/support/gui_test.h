#pragma once

// What every test that runs the window toolkit shares: its private session (the X server, the
// bus, the home and runtime folders set up by gui_main.cpp), the one way to run the event
// loop while waiting, and child runs of the test binary as a program of its own.

#include <sys/types.h>
#include <wx/string.h>
#include <wx/window.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "event_pump.h"
#include "processes.h"

namespace tessvarn_test {

using namespace std::chrono_literals;

/// The descendant of `root` named `name`, as the type it is expected to have (nullptr when
/// there is none or it is of another type).
template <typename T>
T* Find(wxWindow* root, const char* name) {
    return dynamic_cast<T*>(root->FindWindow(wxString::FromUTF8(name)));
}

/// Clicks the button `name` below `root` as a click does: a button event through the button's
/// own handlers (fails the test when there is no such button).
void Click(wxWindow* root, const char* name);

/// UTF-8 of a wxString, for readable failure messages.
inline std::string U8(const wxString& s) { return s.utf8_string(); }

/// `parts` one after the other, a space between each two, for failure messages.
inline std::string Joined(const std::vector<std::string>& parts) {
    std::string all;
    for (const std::string& part : parts) all += (all.empty() ? "" : " ") + part;
    return all;
}

/// The fresh, empty folder that HOME and every XDG_*_HOME point into for the whole test
/// binary. Nothing may be written below it: the test binary fails when something was.
const std::filesystem::path& IsolatedHome();

/// Every file and folder below IsolatedHome(), relative to it, sorted.
std::vector<std::string> FilesUnderHome();

/// Whether the browser engine library is mapped into this process.
bool EngineMapped();

/// The engine processes (tessvarn-engine) among this process's children, alive.
std::vector<pid_t> EngineProcesses();

/// Top-level GTK windows of this process that are shown.
int VisibleWindowCount();

/// A way to run this test binary as a program of its own: `setup` runs as the application's
/// OnInit (with the arguments given to RunChild), then the real main loop runs until the last
/// window has closed, and the process exits with the application's exit code.
using ChildBody = bool (*)(const std::vector<std::string>& args);

/// Registers `setup` under `name` (at static initialisation); returns true.
bool RegisterChild(const char* name, ChildBody setup);

/// Inside a child run: ends the child at once with a failure, telling the parent `why`.
[[noreturn]] void ChildFailed(const std::string& why);

/// Inside a child run: from now on the child has at most `limit` to end, or it fails with
/// `why` (a program that hangs in its exit is caught so).
void ChildEndsWithin(std::chrono::milliseconds limit, const std::string& why);

/// What a child run came to.
struct ChildResult {
    pid_t pid = 0;
    /// Empty when the child exited with status 0 and left no process behind; otherwise what
    /// went wrong, in words: the reason the child gave (ChildFailed), its exit status, the
    /// signal that ended it, that it ran too long, or the processes it started that were still
    /// running a second after it had exited.
    std::string failure;
};

/// This test binary, as RunChild's `executable`.
inline constexpr const char* kThisProgram = "/proc/self/exe";

/// Runs this binary (or `executable`, a copy of it) as the child `name` with `args` in this
/// process's session, with the variables of `environment` ("NAME=value", e.g. a desktop's
/// text scale) set for it on top of this process's, and waits at most `timeout` for it, then
/// at most 10 s for every process it started to be gone too. The timeout is a hang guard:
/// a child that starts an engine under AddressSanitizer beside other suites takes a minute.
ChildResult RunChild(const std::string& name, const std::vector<std::string>& args,
                     std::chrono::seconds timeout = 90s,
                     const std::string& executable = kThisProgram,
                     const std::vector<std::string>& environment = {});

}  // namespace tessvarn_test

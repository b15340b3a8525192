#pragma once

// What every browser test binary shares: a home folder of its own, the wx application, and
// waiting on the event loop.

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace browser_test {

/// The fresh, empty folder that HOME and every XDG_*_HOME and XDG_*_DIR point into for the
/// whole test binary (set before any library reads them).
const std::filesystem::path& IsolatedHome();

/// Every file and folder below IsolatedHome(), relative to it, sorted.
std::vector<std::string> FilesUnderHome();

/// Runs the event loop until `done()` holds or `timeout` passes; returns done().
bool RunUntil(const std::function<bool()>& done,
              std::chrono::milliseconds timeout = std::chrono::seconds(20));

/// Runs the event loop for `duration`.
void RunFor(std::chrono::milliseconds duration);

/// Whether the browser engine library is mapped into this process.
bool EngineMapped();

/// Top-level GTK windows of this process that are shown.
int VisibleWindowCount();

/// A way to run this test binary as a program of its own: `setup` runs as the application's
/// OnInit (with the arguments given to RunChild), then the real main loop runs until the last
/// window has closed, and the process exits with the application's exit code.
using ChildSetup = bool (*)(const std::vector<std::string>& args);

/// Registers `setup` under `name` (at static initialisation); returns true.
bool RegisterChild(const char* name, ChildSetup setup);

/// Runs this binary (or `executable`, a copy of it) as the child `name` with `args`, and waits
/// at most `timeout`. Returns its exit status, or -1 when it was killed by a signal or had to
/// be killed for running too long.
int RunChild(const std::string& name, const std::vector<std::string>& args,
             std::chrono::seconds timeout = std::chrono::seconds(30),
             const std::string& executable = "/proc/self/exe");

}  // namespace browser_test

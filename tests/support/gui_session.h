#pragma once

// The private desktop session a GUI test binary runs in (internal to the support library).

#include <sys/types.h>

#include <filesystem>
#include <set>
#include <string>

namespace tessvarn_test {

/// A session of the test binary's own, whatever desktop the person running the tests sits at:
/// an X server (Xvfb) of its own, a session bus of its own (dbus-daemon, so nothing is
/// autolaunched and whatever the bus starts ends with it), and fresh home and runtime folders
/// that HOME, XDG_RUNTIME_DIR and every XDG_*_HOME point into. Settings of the person's
/// desktop that would change what the tests see (scaling, theme, input method, Wayland) are
/// cleared. Child runs inherit the session.
class PrivateSession {
  public:
    /// Sets it all up; on failure says why on standard error and returns false.
    bool Start();
    /// Ends the X server and the bus and removes the folders (which a process of the
    /// session's also removes if this one ends without calling Stop).
    void Stop();

    const std::filesystem::path& Home() const { return m_home; }
    /// The session's own processes: the X server, the bus and whatever the bus has started,
    /// and the one that removes the folders should this process end without Stop.
    std::set<pid_t> Processes() const;

  private:
    std::filesystem::path m_home;
    std::filesystem::path m_runtime;
    pid_t m_xserver = 0;
    pid_t m_bus = 0;
    pid_t m_janitor = 0;
    int m_janitorPipe = -1;
};

PrivateSession& Session();

/// Whether the arguments ask for a child run (RunChild), and running it.
bool IsChildRun(int argc, char** argv);
int RunAsChild(int argc, char** argv);

}  // namespace tessvarn_test

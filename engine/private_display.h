#pragma once

#include <sys/types.h>

#include <string>

namespace engine {

/// An X server of the program's own (Xvfb) for a run without a desktop: nothing it shows is
/// seen, and it ends with the run (also when the program is killed: it is told by the kernel).
class PrivateDisplay {
  public:
    PrivateDisplay() = default;
    /// Ends the server, if it runs.
    ~PrivateDisplay() { End(); }
    PrivateDisplay(const PrivateDisplay&) = delete;
    PrivateDisplay& operator=(const PrivateDisplay&) = delete;

    /// Starts Xvfb (found on PATH) and waits until it takes connections; true once it does.
    /// False with Error() saying why otherwise. Leaves the environment as it is, so other
    /// threads may run meanwhile.
    bool Start();
    /// Puts the started server's name (":N") into DISPLAY for this process and the programs it
    /// starts, with WAYLAND_DISPLAY unset; nothing when none was started. Not while another
    /// thread may read the environment.
    void Use() const;
    const std::string& Error() const { return m_error; }
    /// Ends the server and waits for it; nothing when none was started.
    void End();
    /// Whether Start found no Xvfb to run.
    bool Missing() const { return m_missing; }

  private:
    pid_t m_pid = 0;
    std::string m_name;
    bool m_missing = false;
    std::string m_error;
};

}  // namespace engine

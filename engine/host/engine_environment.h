#pragma once

#include <string>

namespace engine {

/// The process environment a hidden engine runs in: a private folder of the program's own
/// under the temporary folder ($TMPDIR, else /tmp), named "tessvarn-engine-PID-START-XXXXXX"
/// (START: the owner's start time, as /proc gives it), into which XDG_RUNTIME_DIR,
/// XDG_CACHE_HOME, XDG_CONFIG_HOME, XDG_DATA_HOME, XDG_STATE_HOME and HOME point, so that
/// nothing the engine, GTK, Mesa or the sandbox writes (proxy sockets, sandbox folders,
/// caches) lands in the person's own folders, and a missing or read-only one costs nothing.
/// No session or accessibility bus is reached or started (DBUS_SESSION_BUS_ADDRESS names a
/// transport that does not exist, so GLib does not autolaunch one; NO_AT_BRIDGE=1), no sound
/// server is reachable (PULSE_SERVER names a socket that does not exist, PipeWire's runtime
/// folder is the private one), and GSettings keeps its values in memory.
class EngineEnvironment {
  public:
    /// Makes the folder, sets the variables and removes what killed runs of the program left
    /// (folders whose owner no longer holds their lock file, and the processes that still
    /// name them in XDG_RUNTIME_DIR). Call first thing in main(), before any other
    /// thread starts and before GLib, GTK or the engine are used; a second call does nothing.
    /// The folder goes at exit(), at End(), and, should the program be killed (SIGKILL
    /// included), right after its end, by a small process of its own started here, which
    /// holds none of the program's descriptors. False with Error() saying why when no folder
    /// can be made; the environment is then left as it was.
    static bool SetUp();
    /// Removes the folder now (the engine's processes should have ended); nothing without
    /// one. The variables still name it: call at the program's end only.
    static void End();
    /// The private folder, or "" before SetUp.
    static const std::string& Folder();
    static const std::string& Error();
    /// The folder inside Folder() that XDG_RUNTIME_DIR names (mode 0700).
    static std::string RuntimeDir();
};

}  // namespace engine

#pragma once

#include <sys/types.h>

#include <string>

namespace engine {

/// An X server of the program's own (Xvfb) for the engine's hidden views: nothing a page does
/// there (a selection, a window) reaches a display the person uses. Its display number is one
/// that no other X server holds, here or in another network namespace or container that shares
/// /tmp with this one (the engine's sandboxed page processes reach the display only through
/// its socket file in /tmp/.X11-unix, never through the abstract socket that GTK prefers, so
/// both must be this server's); only holders of its cookie, written into a folder of the
/// program's own, may connect. It ends with the run, also when the program is killed (it is
/// told by the kernel), and so do its lock and socket files in /tmp, whatever is killed: the
/// server removes them as it ends, else whoever outlives it (RemoveLeftovers).
class PrivateDisplay {
  public:
    PrivateDisplay() = default;
    /// Ends the server, if it runs.
    ~PrivateDisplay() { End(); }
    PrivateDisplay(const PrivateDisplay&) = delete;
    PrivateDisplay& operator=(const PrivateDisplay&) = delete;

    /// Starts Xvfb (found on PATH) at a free display number, its cookie in `folder` (a folder
    /// only this user may enter), and waits until it takes connections on both its sockets;
    /// true once it does. A number another server takes meanwhile is given up for the next.
    /// False with Error() saying why otherwise. Leaves the environment as it is, so other
    /// threads may run meanwhile.
    bool Start(const std::string& folder);
    /// Puts the started server's name (":N") into DISPLAY and its cookie file into XAUTHORITY
    /// for this process and the programs it starts, with WAYLAND_DISPLAY unset and GDK held to
    /// X11; nothing when none was started. Not while another thread may read the environment.
    void Use() const;
    /// ":N", or "" when none was started.
    const std::string& Name() const { return m_name; }
    /// Whether both of the display's sockets (/tmp/.X11-unix/XN and its abstract twin) still
    /// lead to this server.
    bool Ours() const;
    const std::string& Error() const { return m_error; }
    /// Ends the server and waits for it; nothing when none was started. Ends the watch first.
    void End();
    /// Whether Start found no Xvfb to run.
    bool Missing() const { return m_missing; }

    /// Removes the lock and socket files that the server of the display started with
    /// `folder` left in /tmp, once that server has ended (killed outright, it cannot remove
    /// them itself): for whoever outlives it, the engine's sweeper or the next run. Nothing
    /// while it runs, or when no display was started with that folder. Start itself passes
    /// over the files of servers long gone and takes their numbers.
    static void RemoveLeftovers(const std::string& folder);

    /// Calls `lost` once when the display goes away or stops being this server's while the
    /// program runs: the server ends, its socket file is removed or replaced (seen from the
    /// default GLib main context), or the X connection that GTK opened breaks (from inside
    /// Xlib, replacing GDK's handler, which ends the program in silence). `lost` should end the
    /// program; if it returns, the program ends with status 1. Call after GTK has opened the
    /// display, on the main thread.
    void Watch(void (*lost)(const std::string& name));

  private:
    bool StartAt(const std::string& xvfb, int number);
    void EndWatch();

    pid_t m_pid = 0;
    std::string m_name;
    // The folder of its cookie and its record (see RemoveLeftovers).
    std::string m_folder;
    int m_number = -1;
    std::string m_authority;
    // Where the server writes its messages: read for the reason when it does not start.
    std::string m_messages;
    bool m_missing = false;
    std::string m_error;
    int m_inotify = -1;
    unsigned m_watchSource = 0;
};

}  // namespace engine

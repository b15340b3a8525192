/*
 * Forks a program and looks for its window among the root window's direct children by process id.
 * Each Shown() call is one fresh look, and the window id it stores is what Focus() acts on, so
 * Focus() does nothing until a look has succeeded. The destructor signals the process tree before
 * it closes the display connection.
 */
#include "extracted_window.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>

#include "gui_test.h"

namespace tessvarn_test {
namespace {

Display* Of(void* display) { return static_cast<Display*>(display); }

}  // namespace

ExtractedWindow::ExtractedWindow(const std::filesystem::path& program) {
    m_pid = ::fork();
    // In the child, execl returns only on failure; _exit then skips the exit handlers and stdio
    // buffers copied from the parent.
    if (m_pid == 0) {
        ::execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    m_display = XOpenDisplay(nullptr);
}

ExtractedWindow::~ExtractedWindow() {
    const std::set<pid_t> processes = ProcessTree(m_pid);
    for (pid_t pid : processes) ::kill(pid, SIGTERM);
    RunUntil(
        [&] {
            // An ended child still answers signal 0 until it is reaped, so waitpid has to come
            // first.
            for (pid_t pid : processes) {
                ::waitpid(pid, nullptr, WNOHANG);
                if (::kill(pid, 0) == 0) return false;
            }
            return true;
        },
        10s);
    if (m_display) XCloseDisplay(Of(m_display));
}

bool ExtractedWindow::Shown() {
    Display* display = Of(m_display);
    if (!display) return false;
    const Atom netWmPid = XInternAtom(display, "_NET_WM_PID", False);
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count))
        return false;
    // Forgets the previous find, so a window since closed or unmapped is not reported again.
    m_window = 0;
    for (unsigned i = 0; i < count && !m_window; ++i) {
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(display, children[i], &attributes) ||
            attributes.map_state != IsViewable)
            continue;
        Atom type = None;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(display, children[i], netWmPid, 0, 1, False, XA_CARDINAL, &type,
                               &format, &items, &after, &data) == Success &&
            data) {
            // Xlib hands over format 32 items as longs, even where a long has 64 bits.
            if (format == 32 && items == 1 && *reinterpret_cast<long*>(data) == m_pid)
                m_window = children[i];
            XFree(data);
        }
    }
    if (children) XFree(children);
    return m_window != 0;
}

void ExtractedWindow::Focus() {
    Display* display = Of(m_display);
    XWindowAttributes attributes;
    if (!m_window || !XGetWindowAttributes(display, m_window, &attributes)) return;
    // A window 800 wide gets the pointer at (400, 4), just inside its top edge.
    XWarpPointer(display, None, m_window, 0, 0, 0, 0, attributes.width / 2, 4);
    XSetInputFocus(display, m_window, RevertToPointerRoot, CurrentTime);
    XSync(display, False);
}

}  // namespace tessvarn_test

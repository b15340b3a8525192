// Names who owns X selections of a display: `selection_owner SELECTION...` with DISPLAY set
// prints a line per selection, "NAME: none" or "NAME: window 0x... of client PID (its command
// line)". For a test whose read of a selection got no answer: the owner it waited for. The
// client's process is asked of the X server's X-Resource extension (libXRes, opened when it is
// there); without it the line names the window alone.
#include <X11/Xlib.h>
#include <dlfcn.h>
#include <sys/types.h>

#include <cstdio>
#include <fstream>
#include <string>

namespace {

struct ClientIdSpec {
    XID client;
    unsigned int mask;
};
struct ClientIdValue {
    ClientIdSpec asked;
    long length;
    void* value;
};
constexpr unsigned kPidMask = 1u << 1;  // XRES_CLIENT_ID_PID_MASK

using QueryIds = Status (*)(Display*, long, ClientIdSpec*, long*, ClientIdValue**);
using PidOf = pid_t (*)(ClientIdValue*);
using Destroy = void (*)(long, ClientIdValue*);

std::string CommandLine(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline");
    std::string all, part;
    while (std::getline(in, part, '\0')) all += (all.empty() ? "" : " ") + part;
    return all.empty() ? "gone, or in another PID namespace" : all;
}

// The process of the client that made `window`, or 0 when the server does not say.
pid_t ClientPid(Display* display, Window window) {
    static void* library = dlopen("libXRes.so.1", RTLD_NOW | RTLD_LOCAL);
    if (!library) return 0;
    const auto query = reinterpret_cast<QueryIds>(dlsym(library, "XResQueryClientIds"));
    const auto pidOf = reinterpret_cast<PidOf>(dlsym(library, "XResGetClientPid"));
    const auto destroy = reinterpret_cast<Destroy>(dlsym(library, "XResClientIdsDestroy"));
    if (!query || !pidOf || !destroy) return 0;
    ClientIdSpec asked = {window, kPidMask};
    long count = 0;
    ClientIdValue* ids = nullptr;
    if (query(display, 1, &asked, &count, &ids) != Success) return 0;
    pid_t pid = 0;
    for (long i = 0; i < count && pid <= 0; ++i) pid = pidOf(&ids[i]);
    destroy(count, ids);
    return pid > 0 ? pid : 0;
}

}  // namespace

int main(int argc, char** argv) {
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::printf("cannot open the display\n");
        return 2;
    }
    for (int i = 1; i < argc; ++i) {
        const Window owner = XGetSelectionOwner(display, XInternAtom(display, argv[i], False));
        if (owner == None) {
            std::printf("%s: none\n", argv[i]);
            continue;
        }
        std::printf("%s: window 0x%lx", argv[i], owner);
        if (const pid_t pid = ClientPid(display, owner))
            std::printf(" of client %d (%s)", pid, CommandLine(pid).c_str());
        std::printf("\n");
    }
    XCloseDisplay(display);
    return 0;
}

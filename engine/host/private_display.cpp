#include "engine/host/private_display.h"

#include <X11/Xlib.h>
#include <fcntl.h>
#include <glib-unix.h>
#include <glib.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/prctl.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <string_view>
#include <vector>

namespace engine {
namespace {

// How long Xvfb may take to take connections; it needs well under a second.
constexpr std::chrono::seconds kStartTimeout{10};
// Display numbers are taken from this range, above those that desktops, containers and
// xvfb-run take (0 upwards, 99), from a point chosen at random, so that runs started at once
// seldom try the same one.
constexpr int kFirstNumber = 100;
constexpr int kNumbers = 900;
// Numbers tried before giving up: held ones are passed over without a try.
constexpr int kCandidates = 200;
constexpr int kAttempts = 8;
// How often a starting server is asked whether it listens, in microseconds.
constexpr useconds_t kReadyPoll = 5000;

constexpr const char* kSocketFolder = "/tmp/.X11-unix";

std::string FindOnPath(std::string_view program) {
    const char* path = std::getenv("PATH");
    std::string_view rest = path ? path : "/usr/local/bin:/usr/bin:/bin";
    while (!rest.empty()) {
        const std::size_t colon = rest.find(':');
        const std::string_view folder = rest.substr(0, colon);
        rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
        if (folder.empty()) continue;
        std::string candidate = std::string(folder) + "/" + std::string(program);
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return {};
}

std::string SocketPath(int number) {
    return std::string(kSocketFolder) + "/X" + std::to_string(number);
}

// The process that listens on the display's socket file, or on its abstract socket (which
// only processes of this network namespace reach); 0 when nothing listens.
pid_t Listener(int number, bool abstract) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return 0;
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    const std::string path = SocketPath(number);
    const std::size_t offset = abstract ? 1 : 0;
    std::memcpy(address.sun_path + offset, path.c_str(), path.size());
    const auto length =
        static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset + path.size());
    pid_t pid = 0;
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0) {
        ucred credentials = {};
        socklen_t size = sizeof credentials;
        // A listener in another PID namespace shows as 0: never ours.
        if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) == 0)
            pid = credentials.pid;
        if (pid == 0) pid = -1;
    }
    close(fd);
    return pid;
}

std::string LockPath(int number) { return "/tmp/.X" + std::to_string(number) + "-lock"; }

// Whether any X server holds `number`, or has left its files: its lock file, its socket file
// (made by a server here or in another network namespace that shares /tmp) or its abstract
// socket (a server of this network namespace whose /tmp is another).
bool Held(int number) {
    struct stat info;
    if (lstat(LockPath(number).c_str(), &info) == 0 ||
        lstat(SocketPath(number).c_str(), &info) == 0)
        return true;
    return Listener(number, true) != 0;
}

// Whether process `pid` runs here: neither gone nor a zombie.
bool Runs(pid_t pid) {
    if (pid <= 0 || (kill(pid, 0) != 0 && errno == ESRCH)) return false;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    const std::size_t end = line.rfind(')');
    if (end == std::string::npos || end + 2 >= line.size()) return true;
    return line[end + 2] != 'Z' && line[end + 2] != 'X';
}

// Removes the lock and socket files of display `number` that an X server left when it ended
// without removing them (killed outright, SIGKILL, it cannot): only this user's, only while
// nothing listens on either of the display's sockets and the process that the lock names no
// longer runs, as an X server itself judges a lock stale (a server of another PID namespace
// that shares /tmp shows as gone there, and is known by its sockets). With `server`, only a
// lock of that process; with `olderThan`, only files at least that old, so that a server
// still starting (its lock made, its sockets not yet) keeps them. True when none is left.
bool RemoveIfStale(int number, pid_t server, std::chrono::seconds olderThan) {
    const std::string lock = LockPath(number);
    const std::string socketFile = SocketPath(number);
    const auto oldEnough = [olderThan](const struct stat& info) {
        return olderThan.count() == 0 || time(nullptr) - info.st_mtime >= olderThan.count();
    };
    struct stat lockInfo, socketInfo;
    const bool hasLock = lstat(lock.c_str(), &lockInfo) == 0;
    const bool hasSocket = lstat(socketFile.c_str(), &socketInfo) == 0;
    if (!hasLock && !hasSocket) return true;
    if (hasLock) {
        if (!S_ISREG(lockInfo.st_mode) || lockInfo.st_uid != getuid() || !oldEnough(lockInfo))
            return false;
        std::ifstream text(lock);
        pid_t holder = 0;
        if (!(text >> holder) || (server > 0 && holder != server) || Runs(holder)) return false;
    }
    if (hasSocket &&
        (!S_ISSOCK(socketInfo.st_mode) || socketInfo.st_uid != getuid() || !oldEnough(socketInfo)))
        return false;
    if (Listener(number, false) != 0 || Listener(number, true) != 0) return false;
    if (hasSocket) unlink(socketFile.c_str());
    if (hasLock) unlink(lock.c_str());
    return true;
}

// The file in the display's folder that names its number and then its server's process, so
// that whoever outlives the server can remove what it leaves: its sweeper, the next run.
constexpr const char* kRecordFile = "display";

void Record(const std::string& folder, int number, pid_t server) {
    const std::string path = folder + "/" + kRecordFile;
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return;
    const std::string text = std::to_string(number) + " " + std::to_string(server) + "\n";
    [[maybe_unused]] const ssize_t written = write(fd, text.data(), text.size());
    close(fd);
}

// An X authority file of one entry, for any host: display `number`, an MIT cookie of 16
// random bytes.
bool WriteAuthority(const std::string& path, int number) {
    unsigned char cookie[16];
    if (getrandom(cookie, sizeof cookie, 0) != sizeof cookie) return false;
    std::string entry;
    const auto field = [&entry](std::string_view bytes) {
        entry += static_cast<char>((bytes.size() >> 8) & 0xff);
        entry += static_cast<char>(bytes.size() & 0xff);
        entry += bytes;
    };
    entry += "\xff\xff";  // FamilyWild
    field("");
    field(std::to_string(number));
    field("MIT-MAGIC-COOKIE-1");
    field(std::string_view(reinterpret_cast<const char*>(cookie), sizeof cookie));
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return false;
    const bool written =
        write(fd, entry.data(), entry.size()) == static_cast<ssize_t>(entry.size());
    return close(fd) == 0 && written;
}

void (*g_lost)(const std::string&) = nullptr;
std::string g_lostName;
bool g_lostTold = false;

[[noreturn]] void Lost() {
    if (!g_lostTold && g_lost) {
        g_lostTold = true;
        g_lost(g_lostName);
    }
    _exit(1);
}

int OnConnectionBroken(Display*) { Lost(); }

}  // namespace

void PrivateDisplay::EndWatch() {
    if (m_watchSource) g_source_remove(m_watchSource);
    m_watchSource = 0;
    if (m_inotify >= 0) close(m_inotify);
    m_inotify = -1;
}

void PrivateDisplay::End() {
    EndWatch();
    if (m_pid <= 0) return;
    kill(m_pid, SIGTERM);
    int status = 0;
    while (waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A server that was killed leaves its lock and socket files.
    RemoveIfStale(m_number, m_pid, std::chrono::seconds(0));
    m_pid = 0;
}

void PrivateDisplay::RemoveLeftovers(const std::string& folder) {
    std::ifstream record(folder + "/" + kRecordFile);
    int number = -1;
    pid_t server = 0;
    if (!(record >> number) || number < kFirstNumber || number >= kFirstNumber + kNumbers) return;
    if (!(record >> server)) server = 0;
    RemoveIfStale(number, server, std::chrono::seconds(0));
}

namespace {

// Why an X server did not start, from its messages: what follows its "Fatal server error:",
// else its last line, without the "(EE)" marks around it; "" when it said nothing.
std::string StartFailure(const std::string& path) {
    std::ifstream file(path);
    std::string line, last, fatal;
    bool afterFatal = false;
    const auto clean = [](std::string text) {
        for (const std::string_view mark : {"(EE)", "(II)", "(WW)"}) {
            for (std::size_t at; (at = text.find(mark)) != std::string::npos;)
                text.erase(at, mark.size());
        }
        const std::size_t first = text.find_first_not_of(" \t\r");
        if (first == std::string::npos) return std::string();
        text = text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
        if (text.size() > 200) text.resize(200);
        return text;
    };
    while (std::getline(file, line)) {
        const std::string text = clean(line);
        if (text.empty()) continue;
        if (text.find("Fatal server error") != std::string::npos) {
            afterFatal = true;
            continue;
        }
        if (afterFatal && fatal.empty()) fatal = text;
        last = text;
    }
    return fatal.empty() ? last : fatal;
}

}  // namespace

bool PrivateDisplay::Start(const std::string& folder) {
    const std::string xvfb = FindOnPath("Xvfb");
    if (xvfb.empty()) {
        m_missing = true;
        m_error = "no Xvfb on PATH";
        return false;
    }
    m_folder = folder;
    m_authority = folder + "/Xauthority";
    m_messages = folder + "/Xvfb-messages";
    unsigned start = 0;
    if (getrandom(&start, sizeof start, GRND_NONBLOCK) != sizeof start)
        start = static_cast<unsigned>(getpid());
    int attempts = 0;
    for (int i = 0; i < kCandidates && attempts < kAttempts; ++i) {
        const int number = kFirstNumber + static_cast<int>((start + static_cast<unsigned>(i)) %
                                                           static_cast<unsigned>(kNumbers));
        // A number held only by the files of a server long gone is free again.
        if (Held(number) && (!RemoveIfStale(number, 0, kStartTimeout) || Held(number))) continue;
        ++attempts;
        if (StartAt(xvfb, number)) return true;
    }
    if (m_error.empty()) m_error = "no free display number";
    return false;
}

bool PrivateDisplay::StartAt(const std::string& xvfb, int number) {
    if (!WriteAuthority(m_authority, number)) {
        m_error = "cannot write " + m_authority + ": " + std::strerror(errno);
        return false;
    }
    const pid_t parent = getpid();
    const std::string name = ":" + std::to_string(number);
    // Made before the fork: the child of a program whose other threads may hold its locks
    // allocates nothing. No TCP; the abstract socket stays, held by this server, so that no
    // other server of this network namespace can take it while GTK might connect to it. Not
    // -displayfd, with which Xvfb makes no lock file: other servers would not know the number
    // is taken. No GLX: nothing draws there with OpenGL (the engine draws its hidden views in
    // software, GTK's OpenGL is off), and the server would load an OpenGL driver for it.
    const std::vector<const char*> argv = {
        "Xvfb",     name.c_str(), "-auth", m_authority.c_str(), "-nolisten",  "tcp",
        "-noreset", "-screen",    "0",     "1280x1024x24",      "-extension", "GLX",
        nullptr};
    const int messages = open(m_messages.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    // Named before the server starts, and its process as soon as there is one: a server killed
    // with this process leaves files that only the record tells whose they are.
    Record(m_folder, number, 0);
    const pid_t pid = fork();
    if (pid < 0) {
        m_error = std::string("cannot start Xvfb: ") + std::strerror(errno);
        if (messages >= 0) close(messages);
        return false;
    }
    if (pid == 0) {
        // The server ends when this program does, however it ends; a terminal's Ctrl-C
        // reaches only this program, which ends the engine before the server.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent) _exit(127);
        setpgid(0, 0);
        const int devnull = open("/dev/null", O_RDWR);
        if (devnull >= 0) {
            dup2(devnull, STDIN_FILENO);
            dup2(devnull, STDOUT_FILENO);
            dup2(messages >= 0 ? messages : devnull, STDERR_FILENO);
        }
        execv(xvfb.c_str(), const_cast<char* const*>(argv.data()));
        _exit(127);
    }
    if (messages >= 0) close(messages);
    Record(m_folder, number, pid);
    m_pid = pid;
    m_number = number;
    // Ready once both its sockets lead to it; it ends at once when another server holds the
    // number (its lock file, or a socket it cannot take).
    const auto deadline = std::chrono::steady_clock::now() + kStartTimeout;
    while (!Ours()) {
        int status = 0;
        if (waitpid(m_pid, &status, WNOHANG) == m_pid ||
            std::chrono::steady_clock::now() > deadline) {
            if (m_pid > 0 && waitpid(m_pid, &status, WNOHANG) == 0) {
                End();
            } else {
                m_pid = 0;
            }
            m_error = "Xvfb did not start at " + name;
            if (const std::string why = StartFailure(m_messages); !why.empty())
                m_error += ": " + why;
            return false;
        }
        usleep(kReadyPoll);
    }
    m_name = name;
    return true;
}

bool PrivateDisplay::Ours() const {
    if (m_pid <= 0) return false;
    return Listener(m_number, false) == m_pid && Listener(m_number, true) == m_pid;
}

void PrivateDisplay::Use() const {
    if (m_name.empty()) return;
    setenv("DISPLAY", m_name.c_str(), 1);
    setenv("XAUTHORITY", m_authority.c_str(), 1);
    setenv("GDK_BACKEND", "x11", 1);
    unsetenv("WAYLAND_DISPLAY");
}

void PrivateDisplay::Watch(void (*lost)(const std::string& name)) {
    if (m_name.empty() || m_watchSource) return;
    g_lost = lost;
    g_lostName = m_name;
    XSetIOErrorHandler(OnConnectionBroken);
    m_inotify = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_inotify < 0) return;
    if (inotify_add_watch(m_inotify, kSocketFolder,
                          IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF |
                              IN_MOVE_SELF) < 0) {
        close(m_inotify);
        m_inotify = -1;
        return;
    }
    m_watchSource = g_unix_fd_add(
        m_inotify, G_IO_IN,
        [](gint fd, GIOCondition, gpointer data) -> gboolean {
            auto* self = static_cast<PrivateDisplay*>(data);
            const std::string ours = "X" + std::to_string(self->m_number);
            bool touched = false;
            alignas(inotify_event) char buffer[4096];
            for (;;) {
                const ssize_t got = read(fd, buffer, sizeof buffer);
                if (got <= 0) break;
                for (ssize_t at = 0; at < got;) {
                    const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                    if (event->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED) ||
                        (event->len && ours == event->name))
                        touched = true;
                    at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
                }
            }
            if (touched && !self->Ours()) Lost();
            return G_SOURCE_CONTINUE;
        },
        this);
}

}  // namespace engine

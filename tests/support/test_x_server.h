#pragma once

// An X server (Xvfb) for a test's own display, at a number that no other test's server can
// take: chosen from a range of the tests' own (above the numbers that desktops, xvfb-run and
// the program's hidden displays use, and far from 0, which a server started with -displayfd
// in another network namespace always takes), held by its lock file and by both its sockets
// (the file in /tmp/.X11-unix and its abstract twin). It never resets: a server that resets
// when its last client leaves makes its socket file anew if that file was taken from it
// meanwhile, and then leaves the old listener's descriptor in its poll set, so that a later
// client whose connection lands on that descriptor is never answered.

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstring>
#include <string>
#include <thread>

namespace tessvarn_test {

struct TestXServer {
    pid_t pid = 0;
    std::string name;  // ":N"; "" when none started
};

namespace x_server_detail {

inline std::string SocketPath(int number) { return "/tmp/.X11-unix/X" + std::to_string(number); }

// The process listening on the display's socket file or abstract socket; 0 when none, -1 when
// one in another PID namespace does.
inline pid_t Listener(int number, bool abstract) {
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
        if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) == 0)
            pid = credentials.pid;
        if (pid == 0) pid = -1;
    }
    close(fd);
    return pid;
}

inline bool Held(int number) {
    struct stat info;
    const std::string lock = "/tmp/.X" + std::to_string(number) + "-lock";
    return lstat(lock.c_str(), &info) == 0 || lstat(SocketPath(number).c_str(), &info) == 0 ||
           Listener(number, true) != 0;
}

}  // namespace x_server_detail

/// Starts Xvfb (1280x1024, 24 bits, no TCP) at a free number of the tests' range and waits
/// until both its sockets lead to it; the server ends with this process. A number that
/// another server takes meanwhile is given up for the next.
inline TestXServer StartTestXServer() {
    using namespace x_server_detail;
    constexpr int kFirst = 1000, kNumbers = 900;
    unsigned start = 0;
    if (getrandom(&start, sizeof start, GRND_NONBLOCK) != sizeof start)
        start = static_cast<unsigned>(getpid());
    for (int i = 0, attempts = 0; i < kNumbers && attempts < 8; ++i) {
        const int number = kFirst + static_cast<int>((start + static_cast<unsigned>(i)) % kNumbers);
        if (Held(number)) continue;
        ++attempts;
        const std::string name = ":" + std::to_string(number);
        const pid_t parent = getpid();
        const pid_t pid = fork();
        if (pid < 0) return {};
        if (pid == 0) {
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (getppid() != parent) _exit(127);
            // Its own process group: a terminal's Ctrl+C reaches the test, which then ends it.
            setpgid(0, 0);
            const int null = open("/dev/null", O_RDWR);
            dup2(null, 0);
            dup2(null, 1);
            dup2(null, 2);
            execlp("Xvfb", "Xvfb", name.c_str(), "-nolisten", "tcp", "-noreset", "-screen", "0",
                   "1280x1024x24", nullptr);
            _exit(127);
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        for (;;) {
            if (Listener(number, false) == pid && Listener(number, true) == pid) return {pid, name};
            int status = 0;
            const bool ended = waitpid(pid, &status, WNOHANG) == pid;
            if (ended || std::chrono::steady_clock::now() > deadline) {
                if (!ended) {
                    kill(pid, SIGKILL);
                    waitpid(pid, nullptr, 0);
                }
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    return {};
}

/// Ends the server and waits for it (it removes its lock and socket files).
inline void EndTestXServer(TestXServer& server) {
    if (server.pid <= 0) return;
    kill(server.pid, SIGTERM);
    waitpid(server.pid, nullptr, 0);
    server = {};
}

}  // namespace tessvarn_test

/*
 * Runs an Xvfb server as a child process and learns its display number through a pipe. Start looks
 * the program up, forks, and in the parent waits on the pipe until a whole line has come; that
 * number becomes the name that Use puts into the environment. The child's pid is kept as soon as
 * the fork succeeds, so End also stops a server that started but did not answer in time.
 */
#include "engine/private_display.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

namespace engine {
namespace {

// How long Xvfb may take to take connections; it needs well under a second.
constexpr std::chrono::seconds kStartTimeout{10};

// A PATH of "/a::/b" tries /a and then /b, the empty entry being skipped; the result is "" when no
// folder has the program.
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

}  // namespace

void PrivateDisplay::End() {
    // kill with pid 0 would signal this program's own process group. The check also makes a second
    // End do nothing.
    if (m_pid <= 0) return;
    kill(m_pid, SIGTERM);
    int status = 0;
    // Waiting collects the child, which would otherwise stay as a zombie; a signal that interrupts
    // the wait only starts it again.
    while (waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
    }
    m_pid = 0;
}

bool PrivateDisplay::Start() {
    const std::string xvfb = FindOnPath("Xvfb");
    if (xvfb.empty()) {
        m_missing = true;
        m_error = "no Xvfb on PATH";
        return false;
    }
    int fds[2];
    // Close-on-exec keeps both ends out of programs that other threads start meanwhile.
    if (pipe2(fds, O_CLOEXEC) != 0) {
        m_error = std::string("cannot make a pipe: ") + std::strerror(errno);
        return false;
    }
    const pid_t parent = getpid();
    const std::string writeFd = std::to_string(fds[1]);
    // Made before the fork: the child of a program whose other threads may hold its locks
    // allocates nothing.
    const std::vector<const char*> argv = {
        "Xvfb",    "-displayfd", writeFd.c_str(), "-nolisten", "tcp", "-noreset",
        "-screen", "0",          "1280x1024x24",  nullptr};
    const pid_t pid = fork();
    if (pid < 0) {
        m_error = std::string("cannot start Xvfb: ") + std::strerror(errno);
        close(fds[0]);
        close(fds[1]);
        return false;
    }
    if (pid == 0) {
        // The server ends when this program does, however it ends; a terminal's Ctrl-C
        // reaches only this program, which ends the engine before the server.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        // A parent that ended before prctl took effect sends no death signal; the changed parent
        // pid shows it.
        if (getppid() != parent) _exit(127);
        setpgid(0, 0);
        // Xvfb must inherit the write end, whose number it got on its command line.
        fcntl(fds[1], F_SETFD, 0);
        const int devnull = open("/dev/null", O_RDWR);
        if (devnull >= 0) {
            dup2(devnull, STDIN_FILENO);
            dup2(devnull, STDOUT_FILENO);
            dup2(devnull, STDERR_FILENO);
        }
        execv(xvfb.c_str(), const_cast<char* const*>(argv.data()));
        _exit(127);
    }
    m_pid = pid;
    // With this copy left open, the read below would see no end of file when Xvfb dies.
    close(fds[1]);
    // Xvfb writes its display number and a line break once it takes connections.
    std::string number;
    const auto deadline = std::chrono::steady_clock::now() + kStartTimeout;
    for (;;) {
        // Worked out anew on each pass, so interruptions and partial reads don't extend the limit.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd poll_fd = {fds[0], POLLIN, 0};
        const int ready = poll(&poll_fd, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) break;
        char buffer[32];
        const ssize_t got = read(fds[0], buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        number.append(buffer, static_cast<std::size_t>(got));
        if (number.find('\n') != std::string::npos) break;
    }
    close(fds[0]);
    const std::size_t end = number.find('\n');
    // "42" and a line break give end 2 and the name ":42".
    if (end == std::string::npos || end == 0) {
        m_error = "Xvfb did not start";
        return false;
    }
    m_name = ":" + number.substr(0, end);
    return true;
}

void PrivateDisplay::Use() const {
    if (m_name.empty()) return;
    setenv("DISPLAY", m_name.c_str(), 1);
    unsetenv("WAYLAND_DISPLAY");
}

}  // namespace engine

#include "engine/host/sandbox_check.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace engine {
namespace {

// The sandbox's tools, where the engine itself looks for them.
constexpr const char* kBubblewrap = "/usr/bin/bwrap";
constexpr const char* kDbusProxy = "/usr/bin/xdg-dbus-proxy";

// Starts /bin/true in a sandbox of the kind the engine makes for each page, with the
// environment `env`: what bubblewrap says when that fails, or "" when it works.
std::string TrySandbox(const std::vector<std::string>& env) {
    for (const char* tool : {kBubblewrap, kDbusProxy})
        if (access(tool, X_OK) != 0)
            return std::string(tool) + " is missing (Debian's " +
                   (tool == kBubblewrap ? "bubblewrap" : "xdg-dbus-proxy") + " package)";
    const char* argv[] = {kBubblewrap,
                          "--ro-bind",
                          "/",
                          "/",
                          "--dev",
                          "/dev",
                          "--proc",
                          "/proc",
                          "--unshare-pid",
                          "--unshare-ipc",
                          "--unshare-uts",
                          "--die-with-parent",
                          "--",
                          "/bin/true",
                          nullptr};
    // Its standard error comes back through a pipe that no other child of the program can
    // inherit; its standard output goes nowhere.
    int errors[2];
    if (pipe2(errors, O_CLOEXEC) != 0)
        return std::string(kBubblewrap) + " cannot be started: " + std::strerror(errno);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, errors[1], STDERR_FILENO);
    std::vector<char*> envp;
    for (const std::string& variable : env) envp.push_back(const_cast<char*>(variable.c_str()));
    envp.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, kBubblewrap, &actions, nullptr,
                                    const_cast<char* const*>(argv), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(errors[1]);
    if (spawned != 0) {
        close(errors[0]);
        return std::string(kBubblewrap) + " cannot be started: " + std::strerror(spawned);
    }
    std::string said;
    char buffer[4096];
    for (;;) {
        const ssize_t got = read(errors[0], buffer, sizeof buffer);
        if (got > 0) {
            if (said.size() < 65536) said.append(buffer, static_cast<std::size_t>(got));
        } else if (got == 0 || errno != EINTR) {
            break;
        }
    }
    close(errors[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return {};
    // Its first line says why (such as "bwrap: Creating new namespace failed: ...").
    said = said.substr(0, said.find('\n'));
    return said.empty() ? std::string(kBubblewrap) + " failed without a word" : said;
}

struct Check {
    std::mutex mutex;
    std::condition_variable answered;
    bool started = false;
    bool done = false;
    std::string problem;
};

// Never destroyed: the check's thread may still run when the program ends.
Check& State() {
    static auto* const check = new Check;
    return *check;
}

}  // namespace

void StartSandboxCheck() {
    Check& check = State();
    {
        std::lock_guard lock(check.mutex);
        if (check.started) return;
        check.started = true;
    }
    // The thread waits for the sandbox's process itself (bubblewrap dies with the thread that
    // started it). It spawns with a copy of the environment taken here: the program may set
    // variables meanwhile (the display, the engine's settings), and setenv may free the array
    // that environ points to while another thread reads it.
    std::vector<std::string> env;
    for (char** variable = environ; *variable; ++variable) env.emplace_back(*variable);
    std::thread([&check, env = std::move(env)] {
        std::string problem = TrySandbox(env);
        {
            std::lock_guard lock(check.mutex);
            check.problem = std::move(problem);
            check.done = true;
        }
        check.answered.notify_all();
    }).detach();
}

const std::string& SandboxProblem() {
    StartSandboxCheck();
    Check& check = State();
    std::unique_lock lock(check.mutex);
    check.answered.wait(lock, [&check] { return check.done; });
    return check.problem;
}

}  // namespace engine

#include "engine/host/engine_environment.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string_view>
#include <system_error>
#include <vector>

#include "engine/host/private_display.h"

namespace engine {
namespace {

constexpr std::string_view kPrefix = "tessvarn-engine-";
constexpr std::string_view kLockFile = "lock";

struct State {
    bool setUp = false;
    std::string folder;
    std::string error;
    int janitor = -1;  // the write end of the sweeping process's pipe
};

State& TheState() {
    static State state;
    return state;
}

// The start time of `pid` in clock ticks since boot (field 22 of /proc/PID/stat), or "" when
// it is gone.
std::string StartTime(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return {};
    // The command name, in parentheses, may hold spaces: fields are counted after it.
    std::size_t at = line.rfind(')');
    if (at == std::string::npos) return {};
    at += 2;
    for (int field = 3; field < 22 && at < line.size(); ++field) {
        at = line.find(' ', at);
        if (at == std::string::npos) return {};
        ++at;
    }
    const std::size_t end = line.find(' ', at);
    if (at >= line.size() || end == std::string::npos) return {};
    return line.substr(at, end - at);
}

// Whether process `pid` has ended: gone, or a zombie.
bool Ended(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return true;
    const std::size_t end = line.rfind(')');
    return end != std::string::npos && end + 2 < line.size() &&
           (line[end + 2] == 'Z' || line[end + 2] == 'X');
}

// How long the processes ended below may take to be gone (a process of many threads takes a
// moment after SIGKILL).
constexpr std::chrono::seconds kEndedWithin{5};

// Ends every process that runs with `folder`'s runtime folder in its environment: what the
// engine of the run that made it started (its X server, its network and page processes, their
// sandboxes), which a run killed outright may leave behind, and waits until they have ended.
// The folder's name is random, so no other process names it.
void EndProcessesOf(const std::string& folder) {
    const std::string variable = "XDG_RUNTIME_DIR=" + folder + "/run";
    std::vector<pid_t> ended;
    for (int pass = 0; pass < 2; ++pass) {
        DIR* proc = opendir("/proc");
        if (!proc) return;
        bool found = false;
        while (dirent* entry = readdir(proc)) {
            pid_t pid = 0;
            const std::string_view name = entry->d_name;
            const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), pid);
            if (error != std::errc() || end != name.data() + name.size() || pid == getpid())
                continue;
            std::ifstream environ("/proc/" + std::string(name) + "/environ", std::ios::binary);
            for (std::string value; std::getline(environ, value, '\0');) {
                if (value != variable) continue;
                kill(pid, SIGKILL);
                ended.push_back(pid);
                found = true;
                break;
            }
        }
        closedir(proc);
        if (!found) break;
    }
    const auto deadline = std::chrono::steady_clock::now() + kEndedWithin;
    for (pid_t pid : ended)
        while (!Ended(pid) && std::chrono::steady_clock::now() < deadline) usleep(5000);
}

// Ends what is left of a run that used `folder`, removes the files its display's server could
// not remove (it was killed with the rest), then the folder, which names that display.
void Sweep(const std::string& folder) {
    EndProcessesOf(folder);
    PrivateDisplay::RemoveLeftovers(folder);
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

// WebKit makes sockets below the engine's run folder, the longest its sandbox's bus proxy
// (`run/webkitgtk/bus-proxy-XXXXXX` below the engine's folder), and a socket's path holds at
// most 107 bytes: in a folder with a longer path, WebKit could not make them and would end the
// engine at its first page.
constexpr std::size_t kLongestSocketPath = sizeof(sockaddr_un::sun_path) - 1;
constexpr std::size_t kWebKitSocketBelowFolder = sizeof("/run/webkitgtk/bus-proxy-XXXXXX") - 1;

// The name of a folder for this process's engine in `temporary`, for mkdtemp.
std::string FolderPattern(const std::string& temporary) {
    return temporary + "/" + std::string(kPrefix) + std::to_string(getpid()) + "-" +
           StartTime(getpid()) + "-XXXXXX";
}

// TMPDIR, when the engine's folder can be made there and its sockets have room; else /tmp.
std::string TemporaryFolder() {
    const char* tmp = std::getenv("TMPDIR");
    if (tmp && *tmp == '/' && access(tmp, W_OK | X_OK) == 0 &&
        FolderPattern(tmp).size() + kWebKitSocketBelowFolder <= kLongestSocketPath)
        return tmp;
    return "/tmp";
}

// Whether the run that made `folder` still runs: it holds a lock on the folder's lock file as
// long as it lives, which a run in another PID namespace that shares the temporary folder
// sees too. Without a lock file (a run killed while it made the folder), the name tells: its
// owner's PID and start time, so a PID taken by another process since is not mistaken for it.
bool OwnerRuns(const std::string& folder, pid_t pid, std::string_view start) {
    const int lock =
        open((folder + "/" + std::string(kLockFile)).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (lock < 0) return StartTime(pid) == start;
    const bool held = flock(lock, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    close(lock);
    return held;
}

// Removes the folders of this user's runs that no longer run.
void SweepKilledRuns(const std::string& temporary) {
    DIR* dir = opendir(temporary.c_str());
    if (!dir) return;
    while (dirent* entry = readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (!name.starts_with(kPrefix)) continue;
        const std::string_view rest = name.substr(kPrefix.size());
        pid_t pid = 0;
        const auto [pidEnd, pidError] =
            std::from_chars(rest.data(), rest.data() + rest.size(), pid);
        if (pidError != std::errc() || pidEnd == rest.data() + rest.size() || *pidEnd != '-' ||
            pid <= 0)
            continue;
        const std::string_view afterPid(pidEnd + 1, rest.data() + rest.size() - (pidEnd + 1));
        const std::size_t dash = afterPid.find('-');
        if (dash == std::string_view::npos || dash == 0) continue;
        const std::string_view start = afterPid.substr(0, dash);
        const std::string path = temporary + "/" + std::string(name);
        struct stat info;
        if (lstat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != getuid())
            continue;
        if (OwnerRuns(path, pid, start)) continue;
        Sweep(path);
    }
    closedir(dir);
}

// A process of its own that ends what is left of the engine and removes `folder` once this
// process has ended, however it ended: it
// waits for the end of a pipe whose other end only this process holds (close-on-exec, so no
// program it starts holds it too).
int StartJanitor(const std::string& folder) {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) return -1;
    const pid_t pid = fork();
    if (pid < 0) {
        close(ends[0]);
        close(ends[1]);
        return -1;
    }
    if (pid == 0) {
        // Ctrl-C in a terminal reaches the whole process group: this one waits for the end.
        for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGTSTP})
            ::signal(signal, SIG_IGN);
        prctl(PR_SET_NAME, "tessvarn-sweep");
        // Only the pipe is kept: holding the program's standard output would keep its reader
        // from seeing the end.
        const int devnull = open("/dev/null", O_RDWR);
        if (dup2(ends[0], 3) < 0 || devnull < 0) _exit(1);
        dup2(devnull, STDIN_FILENO);
        dup2(devnull, STDOUT_FILENO);
        dup2(devnull, STDERR_FILENO);
        close_range(4, ~0U, 0);
        for (;;) {
            char byte;
            const ssize_t got = read(3, &byte, 1);
            if (got == 0 || (got < 0 && errno != EINTR)) break;
        }
        // A program that ended as it should has removed its folder itself: nothing is left.
        struct stat left;
        if (lstat(folder.c_str(), &left) == 0) Sweep(folder);
        _exit(0);
    }
    close(ends[0]);
    return ends[1];
}

void RemoveAtExit() { EngineEnvironment::End(); }

}  // namespace

bool EngineEnvironment::SetUp() {
    State& state = TheState();
    if (state.setUp) return state.error.empty();
    state.setUp = true;
    const std::string temporary = TemporaryFolder();
    SweepKilledRuns(temporary);
    std::string name = FolderPattern(temporary);
    if (!mkdtemp(name.data())) {
        state.error = "cannot make a folder in " + temporary + ": " + std::strerror(errno);
        return false;
    }
    const auto in = [&name](const char* part) { return name + "/" + part; };
    for (const char* part : {"run", "cache", "config", "data", "state", "home"}) {
        if (mkdir(in(part).c_str(), 0700) != 0) {
            state.error = "cannot make " + in(part) + ": " + std::strerror(errno);
            std::error_code ignored;
            std::filesystem::remove_all(name, ignored);
            return false;
        }
    }
    // Held until this process ends (close-on-exec: no program it starts holds it too).
    const int lock =
        open(in(std::string(kLockFile).c_str()).c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0600);
    if (lock < 0 || flock(lock, LOCK_EX) != 0) {
        state.error =
            "cannot lock " + in(std::string(kLockFile).c_str()) + ": " + std::strerror(errno);
        if (lock >= 0) close(lock);
        std::error_code ignored;
        std::filesystem::remove_all(name, ignored);
        return false;
    }
    state.folder = name;
    state.janitor = StartJanitor(name);
    std::atexit(RemoveAtExit);

    setenv("XDG_RUNTIME_DIR", in("run").c_str(), 1);
    setenv("XDG_CACHE_HOME", in("cache").c_str(), 1);
    setenv("XDG_CONFIG_HOME", in("config").c_str(), 1);
    setenv("XDG_DATA_HOME", in("data").c_str(), 1);
    setenv("XDG_STATE_HOME", in("state").c_str(), 1);
    setenv("HOME", in("home").c_str(), 1);
    // No such transport: GLib and libdbus fail to connect at once, and nothing is autolaunched
    // (dbus-launch would start a bus, and an accessibility bus after it, that outlive the run).
    setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
    for (const char* variable :
         {"DBUS_STARTER_ADDRESS", "DBUS_STARTER_BUS_TYPE", "AT_SPI_BUS_ADDRESS",
          "PULSE_RUNTIME_PATH", "PULSE_STATE_PATH", "PULSE_COOKIE", "PULSE_CLIENTCONFIG",
          "PIPEWIRE_REMOTE", "PIPEWIRE_CORE", "JACK_DEFAULT_SERVER", "SPEECHD_ADDRESS"})
        unsetenv(variable);
    setenv("NO_AT_BRIDGE", "1", 1);
    setenv("GTK_A11Y", "none", 1);
    // A server named explicitly is the only one a sound client tries (no fallback to the
    // system's socket, no server started for it): this one does not exist.
    setenv("PULSE_SERVER", ("unix:" + in("run") + "/pulse/native").c_str(), 1);
    setenv("PIPEWIRE_RUNTIME_DIR", in("run").c_str(), 1);
    setenv("GSETTINGS_BACKEND", "memory", 1);
    return true;
}

void EngineEnvironment::End() {
    State& state = TheState();
    if (state.folder.empty()) return;
    std::error_code ignored;
    std::filesystem::remove_all(state.folder, ignored);
}

const std::string& EngineEnvironment::Folder() { return TheState().folder; }

const std::string& EngineEnvironment::Error() { return TheState().error; }

std::string EngineEnvironment::RuntimeDir() {
    const std::string& folder = TheState().folder;
    return folder.empty() ? std::string() : folder + "/run";
}

}  // namespace engine

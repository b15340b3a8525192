// The entry of every test binary that runs the window toolkit: lists the tests without a
// display (test discovery at build time); otherwise starts a private session (see
// PrivateSession), wxWidgets with an active event loop, runs the tests, and fails the run when
// anything was written below the home folder.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/image.h>
#include <wx/init.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "gui_session.h"
#include "gui_test.h"
#include "test_x_server.h"

namespace tessvarn_test {
namespace {

// Starts `argv` with `fd` as its descriptor 3 (for it to write its address on), ended with
// SIGTERM if this process dies first. Returns its pid, or 0.
pid_t Spawn(std::vector<std::string> argv, int fd) {
    std::vector<char*> args;
    for (auto& arg : argv) args.push_back(arg.data());
    args.push_back(nullptr);
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent) _exit(127);
        // What it starts (the bus's services, which detach from it) stays in its own tree
        // instead of coming to the tests, which count what child runs leave behind.
        prctl(PR_SET_CHILD_SUBREAPER, 1);
        dup2(fd, 3);
        // Its own process group: a terminal's Ctrl+C reaches the test, which then ends it.
        setpgid(0, 0);
        // Their chatter (the X server's keyboard warnings, the bus's activations) is not the
        // tests' output; a failure to start shows as no address.
        const int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        execvp(args[0], args.data());
        _exit(127);
    }
    return pid < 0 ? 0 : pid;
}

// Reads what `pid` writes on `fd` up to its first line break, waiting at most 10 s.
std::string ReadLine(int fd, pid_t pid) {
    std::string text;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (text.find('\n') == std::string::npos) {
        if (std::chrono::steady_clock::now() >= until) return {};
        pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) {
            if (waitpid(pid, nullptr, WNOHANG) == pid) return {};
            continue;
        }
        char buffer[256];
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got <= 0) return {};
        text.append(buffer, static_cast<std::size_t>(got));
    }
    return text.substr(0, text.find('\n'));
}

// Starts `argv`, which writes one line on its descriptor 3 once it is ready: that line.
std::string StartAndRead(std::vector<std::string> argv, pid_t& pid) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return {};
    pid = Spawn(std::move(argv), fds[1]);
    close(fds[1]);
    std::string line = pid ? ReadLine(fds[0], pid) : std::string();
    close(fds[0]);
    return line;
}

void End(pid_t& pid) {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    pid = 0;
}

// Starts a process that removes `folders` once this process has ended, however it ends (a
// crash or a signal included), so that no run leaves its session's folders behind. It waits
// for the end of `*pipeEnd`, this process's only copy of a pipe's write end. Returns its pid,
// or 0.
pid_t StartJanitor(std::vector<std::filesystem::path> folders, int* pipeEnd) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return 0;
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[1]);
        // Out of the terminal's process group, so that Ctrl+C ends the tests but not this.
        setpgid(0, 0);
        char byte;
        while (read(fds[0], &byte, 1) < 0 && errno == EINTR) {
        }
        std::error_code ignored;
        for (const auto& folder : folders) std::filesystem::remove_all(folder, ignored);
        _exit(0);
    }
    close(fds[0]);
    if (pid < 0) {
        close(fds[1]);
        return 0;
    }
    *pipeEnd = fds[1];
    return pid;
}

}  // namespace

PrivateSession& Session() {
    static PrivateSession session;
    return session;
}

bool PrivateSession::Start() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "tessvarn-home-XXXXXX").string();
    if (!mkdtemp(pattern.data())) {
        std::perror("mkdtemp");
        return false;
    }
    m_home = pattern;
    m_runtime = pattern + "-run";
    std::filesystem::create_directory(m_runtime);
    std::filesystem::permissions(m_runtime, std::filesystem::perms::owner_all);
    m_janitor = StartJanitor({m_home, m_runtime}, &m_janitorPipe);

    // The config, data, cache and state folders (and so the download folder) all point inside,
    // so any file that the program, the toolkit or the engine writes shows up in FilesUnderHome.
    setenv("HOME", m_home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (m_home / ".config").c_str(), 1);
    setenv("XDG_DATA_HOME", (m_home / ".local/share").c_str(), 1);
    setenv("XDG_CACHE_HOME", (m_home / ".cache").c_str(), 1);
    setenv("XDG_STATE_HOME", (m_home / ".local/state").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", m_runtime.c_str(), 1);
    // What the person's desktop may have set that changes what the tests see; a test that wants
    // one of them sets it for a child run.
    for (const char* name :
         {"GDK_SCALE", "GDK_DPI_SCALE", "GTK_THEME", "GTK_MODULES", "GTK_IM_MODULE", "XMODIFIERS",
          "QT_IM_MODULE", "WAYLAND_DISPLAY", "XAUTHORITY", "SESSION_MANAGER", "DESKTOP_STARTUP_ID"})
        unsetenv(name);
    setenv("GDK_BACKEND", "x11", 1);
    // The engine's processes would otherwise keep a GPU shader cache under ~/.cache.
    setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);

    // At a number that no other test's server can take (see test_x_server.h).
    const TestXServer xserver = StartTestXServer();
    m_xserver = xserver.pid;
    if (xserver.name.empty()) {
        std::fprintf(stderr, "gui tests: the private X server (Xvfb) did not start\n");
        return false;
    }
    setenv("DISPLAY", xserver.name.c_str(), 1);

    const std::string bus =
        StartAndRead({"dbus-daemon", "--session", "--nofork", "--nopidfile", "--nosyslog",
                      "--address=unix:dir=" + m_runtime.string(), "--print-address=3"},
                     m_bus);
    if (bus.empty()) {
        std::fprintf(stderr, "gui tests: the private session bus (dbus-daemon) did not start\n");
        return false;
    }
    setenv("DBUS_SESSION_BUS_ADDRESS", bus.c_str(), 1);
    return true;
}

std::set<pid_t> PrivateSession::Processes() const {
    std::set<pid_t> processes;
    for (pid_t root : {m_xserver, m_bus, m_janitor}) {
        if (root <= 0) continue;
        const std::set<pid_t> tree = ProcessTree(root);
        processes.insert(tree.begin(), tree.end());
    }
    return processes;
}

void PrivateSession::Stop() {
    End(m_bus);
    End(m_xserver);
    std::error_code ignored;
    if (!m_home.empty()) std::filesystem::remove_all(m_home, ignored);
    if (!m_runtime.empty()) std::filesystem::remove_all(m_runtime, ignored);
    if (m_janitorPipe >= 0) close(m_janitorPipe);
    m_janitorPipe = -1;
    if (m_janitor > 0) waitpid(m_janitor, nullptr, 0);
    m_janitor = 0;
}

}  // namespace tessvarn_test

int main(int argc, char** argv) {
    using namespace tessvarn_test;
    if (IsChildRun(argc, argv)) return RunAsChild(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();

    // Processes that a child run leaves behind come to this process, where a test can see
    // them, instead of to init.
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    if (!Session().Start()) {
        Session().Stop();
        return 1;
    }
    int result = 1;
    wxApp::SetInstance(new wxApp);
    if (wxEntryStart(argc, argv) && wxTheApp->CallOnInit()) {
        wxInitAllImageHandlers();
        {
            wxGUIEventLoop loop;
            wxEventLoopActivator activator(&loop);
            result = RUN_ALL_TESTS();
            // Nothing the program, the toolkit or the engine did may leave a file behind.
            RunFor(std::chrono::milliseconds(200));
            for (const auto& file : FilesUnderHome()) {
                std::fprintf(stderr, "written below HOME: %s\n", file.c_str());
                result = 1;
            }
        }
        wxTheApp->OnExit();
        wxEntryCleanup();
    } else {
        std::fprintf(stderr, "gui tests: wxWidgets could not start on the private X server\n");
    }
    Session().Stop();
    return result;
}

/*
 * Lets GUI tests press buttons, look at the home folder, the engine and the open windows, and run
 * a part of themselves in a process of its own. RunChild starts an executable with a flag that
 * names a setup function; in the new process IsChildRun sees the flag, and RunAsChild finds the
 * function among those given to RegisterChild and runs it inside a wxApp. The child answers
 * through its exit status and through a pipe on descriptor 3, where ChildFailed writes the reason.
 * After the child's own exit the parent also waits for the processes it left behind, and any that
 * stay make the run a failure.
 */
#include "gui_test.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <wx/app.h>
#include <wx/button.h>
#include <wx/evtloop.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <thread>

#include "gui_session.h"
#include "processes.h"

namespace tessvarn_test {

void Click(wxWindow* root, const char* name) {
    auto* button = Find<wxButton>(root, name);
    ASSERT_NE(button, nullptr) << "no button " << name;
    // The event goes straight to the button's handlers, so they have run when Click returns, and
    // neither pointer nor focus matters.
    wxCommandEvent click(wxEVT_BUTTON, button->GetId());
    click.SetEventObject(button);
    button->HandleWindowEvent(click);
}

const std::filesystem::path& IsolatedHome() { return Session().Home(); }

// Folders are listed as well as files. The iterator gives no fixed order, hence the sort.
std::vector<std::string> FilesUnderHome() {
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(IsolatedHome()))
        found.push_back(std::filesystem::relative(entry.path(), IsolatedHome()).string());
    std::sort(found.begin(), found.end());
    return found;
}

bool EngineMapped() {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line))
        if (line.find("libwebkit2gtk") != std::string::npos) return true;
    return false;
}

std::vector<pid_t> EngineProcesses() {
    std::vector<pid_t> found;
    for (pid_t pid : ProcessTree(getpid())) {
        std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
        std::string name;
        // The kernel keeps 15 characters of a process name, which "tessvarn-engine" fills exactly.
        // For a process that has ended meanwhile the name stays empty and doesn't match.
        std::getline(comm, name);
        if (name == "tessvarn-engine") found.push_back(pid);
    }
    return found;
}

int VisibleWindowCount() {
    GList* windows = gtk_window_list_toplevels();
    int count = 0;
    for (GList* w = windows; w; w = w->next) count += gtk_widget_get_visible(GTK_WIDGET(w->data));
    // Frees the list only; the windows in it still belong to GTK.
    g_list_free(windows);
    return count;
}

namespace {

// Built on first use, so RegisterChild can run from any file's static initialisers, whatever their
// order.
std::map<std::string, ChildBody>& Children() {
    static std::map<std::string, ChildBody> children;
    return children;
}

constexpr const char* kChildFlag = "--tessvarn-child=";
// The child's end of the pipe on which it tells its parent why it failed.
constexpr int kReportFd = 3;

class ChildApp : public wxApp {
  public:
    ChildApp(ChildBody setup, std::vector<std::string> args)
        : m_setup(setup), m_args(std::move(args)) {}
    bool OnInit() override {
        // ChildFailed ends the process, so `true`, which lets wxWidgets go on to its event loop,
        // is returned only after a setup that succeeded.
        if (!m_setup(m_args)) ChildFailed("its setup failed");
        return true;
    }

  private:
    ChildBody m_setup;
    std::vector<std::string> m_args;
};

// What can be read from `fd` (non-blocking) now.
std::string ReadAvailable(int fd) {
    std::string text;
    char buffer[512];
    ssize_t got;
    // Ends on an empty pipe (-1) as on a closed one (0); on a blocking descriptor the first case
    // would hang here.
    while ((got = read(fd, buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<std::size_t>(got));
    return text;
}

// The processes of this one's tree that are not in `before`, waiting up to kLeftoversGoWithin for
// them to end; their names, empty when none is left. Ended ones are reaped.
constexpr std::chrono::seconds kLeftoversGoWithin{10};

std::string Leftovers(const std::set<pid_t>& before) {
    // A process ended by SIGKILL is gone once the kernel has run its end, which on a crowded
    // machine (a stopped process, a thousand threads) takes seconds; one that lives on stays.
    const auto until = std::chrono::steady_clock::now() + kLeftoversGoWithin;
    std::string names;
    for (;;) {
        while (true) {
            // Reap what has ended of the child's processes, which came to this one.
            siginfo_t info{};
            // WNOWAIT only looks at an ended process and leaves it unreaped, so that one from
            // `before` is kept for whoever started it.
            if (waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid == 0)
                break;
            // Leaves the loop instead of going on, since waitid could report the same unreaped
            // process again without end.
            if (before.count(info.si_pid)) break;
            waitpid(info.si_pid, nullptr, 0);
        }
        names.clear();
        // Asked anew each round, because the session's bus may have started a service in the
        // meantime.
        const std::set<pid_t> session = Session().Processes();
        for (pid_t pid : ProcessTree(getpid())) {
            if (before.count(pid) || session.count(pid)) continue;
            std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
            std::string command;
            std::getline(comm, command);
            names += (names.empty() ? "" : ", ") + command + " (" + std::to_string(pid) + ")";
        }
        if (names.empty() || std::chrono::steady_clock::now() >= until) return names;
        std::this_thread::sleep_for(20ms);
    }
}

// This process's environment with `overrides` ("NAME=value") set on top.
std::vector<std::string> EnvironmentWith(const std::vector<std::string>& overrides) {
    std::map<std::string, std::string> variables;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        // Keyed by name but holding the whole entry, so an override replaces the inherited one:
        // HOME=/a with HOME=/b on top leaves HOME=/b alone.
        variables[entry.substr(0, entry.find('='))] = entry;
    }
    for (const std::string& entry : overrides) variables[entry.substr(0, entry.find('='))] = entry;
    std::vector<std::string> all;
    for (auto& [name, entry] : variables) all.push_back(std::move(entry));
    return all;
}

// The pointers lead into `strings`, which must stay alive and unchanged while they are used; the
// null ends the list as exec expects.
std::vector<char*> Pointers(std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    for (auto& s : strings) pointers.push_back(s.data());
    pointers.push_back(nullptr);
    return pointers;
}

}  // namespace

bool IsChildRun(int argc, char** argv) {
    return argc >= 2 && std::strncmp(argv[1], kChildFlag, std::strlen(kChildFlag)) == 0;
}

int RunAsChild(int argc, char** argv) {
    // The report pipe is the child's own: what it starts must not hold it open.
    fcntl(kReportFd, F_SETFD, FD_CLOEXEC);
    const std::string name = argv[1] + std::strlen(kChildFlag);
    const auto found = Children().find(name);
    if (found == Children().end()) ChildFailed("no child run is called \"" + name + "\"");
    std::vector<std::string> args(argv + 2, argv + argc);
    wxApp::SetInstance(new ChildApp(found->second, args));
    // wxWidgets is told of the program name alone; the child's own arguments reach its setup
    // through ChildApp.
    int wxArgc = 1;
    return wxEntry(wxArgc, argv);
}

bool RegisterChild(const char* name, ChildBody setup) {
    // A name registered twice keeps the later setup.
    Children()[name] = setup;
    return true;
}

void ChildFailed(const std::string& why) {
    const std::string line = why + "\n";
    if (write(kReportFd, line.data(), line.size()) < 0) std::fputs(line.c_str(), stderr);
    // Ends the process at once, without destructors or exit handlers, so it also works from the
    // thread of ChildEndsWithin while the main thread is busy.
    std::_Exit(1);
}

void ChildEndsWithin(std::chrono::milliseconds limit, const std::string& why) {
    // Nothing cancels this thread: a child that ends in time takes it along. It holds copies
    // because the caller's arguments are gone by then.
    std::thread([limit, why] {
        std::this_thread::sleep_for(limit);
        ChildFailed(why);
    }).detach();
}

ChildResult RunChild(const std::string& name, const std::vector<std::string>& args,
                     std::chrono::seconds timeout, const std::string& executable,
                     const std::vector<std::string>& environment) {
    ChildResult result;
    std::vector<std::string> all = {executable, kChildFlag + name};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv = Pointers(all);
    std::vector<std::string> variables = EnvironmentWith(environment);
    std::vector<char*> envp = Pointers(variables);

    int report[2];
    // Both ends close on exec; the child keeps only the copy made at descriptor 3, as dup2 doesn't
    // pass the flag on.
    if (pipe2(report, O_CLOEXEC) != 0) {
        result.failure = std::string("no pipe for its report: ") + std::strerror(errno);
        return result;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, report[1], kReportFd);
    int spawned = 0;
    // A program copied a moment ago may still count as open for writing ("text file busy").
    for (int attempt = 0; attempt < 50; ++attempt) {
        // posix_spawn returns its error instead of setting errno. 50 tries 20 ms apart give a busy
        // file about a second.
        spawned = posix_spawn(&result.pid, executable.c_str(), &actions, nullptr, argv.data(),
                              envp.data());
        if (spawned != ETXTBSY) break;
        std::this_thread::sleep_for(20ms);
    }
    posix_spawn_file_actions_destroy(&actions);
    close(report[1]);
    // The wait below reads between its looks at the child and the clock; a blocking read would
    // hold it past the timeout.
    fcntl(report[0], F_SETFL, O_NONBLOCK);
    if (spawned != 0) {
        close(report[0]);
        result.failure = "could not start " + executable + ": " + std::strerror(spawned);
        return result;
    }

    const auto until = std::chrono::steady_clock::now() + timeout;
    int status = 0;
    // The processes of this one before: the rest of its tree afterwards is the child's (this
    // process is a subreaper, so what the child leaves behind comes to it).
    const std::set<pid_t> before = ProcessTree(getpid());
    bool overtime = false;
    std::string why;
    while (waitpid(result.pid, &status, WNOHANG) == 0) {
        // Emptied every round, so that a long report can't fill the pipe and block the child.
        why += ReadAvailable(report[0]);
        if (std::chrono::steady_clock::now() >= until) {
            overtime = true;
            kill(result.pid, SIGKILL);
            waitpid(result.pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(10ms);
    }
    // Fetches what the child wrote between the last round and its end, which is where
    // ChildFailed's line often falls.
    why += ReadAvailable(report[0]);
    close(report[0]);
    while (!why.empty() && why.back() == '\n') why.pop_back();

    const std::string child = "child \"" + name + "\" ";
    const std::string left = overtime ? std::string() : Leftovers(before);
    if (overtime) {
        result.failure = child + "was still running after " + std::to_string(timeout.count()) +
                         " s and was killed";
    } else if (WIFSIGNALED(status)) {
        result.failure = child + "was ended by signal " + std::to_string(WTERMSIG(status)) + " (" +
                         strsignal(WTERMSIG(status)) + ")";
    } else if (WEXITSTATUS(status) != 0) {
        result.failure = child + "exited with status " + std::to_string(WEXITSTATUS(status));
    }
    // The reason is added only to a failure, as in: child "x" exited with status 1: its setup
    // failed. A child that exits with 0 has its report dropped.
    if (!result.failure.empty() && !why.empty()) result.failure += ": " + why;
    // Leftovers fail even a child that exited with 0; an empty `failure` therefore means a good
    // exit and nothing left running.
    if (!left.empty()) {
        if (!result.failure.empty()) result.failure += "; ";
        result.failure += child + "left running " + std::to_string(kLeftoversGoWithin.count()) +
                          " s after its exit: " + left;
    }
    return result;
}

}  // namespace tessvarn_test

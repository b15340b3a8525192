#pragma once

// Processes as /proc shows them, for tests and benchmarks that watch a program and what it
// starts. Linux only.

#include <dirent.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace tessvarn_test {

/// `root` and every process descended from it that is still alive (a zombie has ended and
/// counts as gone); empty when `root` itself is gone.
inline std::set<pid_t> ProcessTree(pid_t root) {
    std::multimap<pid_t, pid_t> children;
    if (DIR* proc = opendir("/proc")) {
        while (dirent* entry = readdir(proc)) {
            const pid_t pid = static_cast<pid_t>(std::atol(entry->d_name));
            if (pid <= 0) continue;
            std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
            std::string line;
            if (!std::getline(stat, line)) continue;
            // The command name, in parentheses, may hold spaces; the state and parent follow.
            const auto close = line.rfind(')');
            if (close == std::string::npos) continue;
            std::istringstream rest(line.substr(close + 2));
            char state = 0;
            pid_t parent = 0;
            rest >> state >> parent;
            if (state != 'Z' && state != 'X') children.emplace(parent, pid);
        }
        closedir(proc);
    }
    std::set<pid_t> tree;
    if (kill(root, 0) != 0 && errno == ESRCH) return tree;
    std::vector<pid_t> todo = {root};
    while (!todo.empty()) {
        const pid_t pid = todo.back();
        todo.pop_back();
        if (!tree.insert(pid).second) continue;
        auto [first, last] = children.equal_range(pid);
        for (auto it = first; it != last; ++it) todo.push_back(it->second);
    }
    return tree;
}

/// The value in kB of `field` ("Pss:", "VmHWM:") in /proc/PID/`file`, a file of "key value kB"
/// lines; 0 when the process is gone.
inline long ProcFieldKb(pid_t pid, const char* file, const std::string& field) {
    std::ifstream lines("/proc/" + std::to_string(pid) + "/" + file);
    std::string key;
    long value = 0;
    while (lines >> key) {
        if (key == field) {
            lines >> value;
            return value;
        }
        lines.ignore(1 << 20, '\n');
    }
    return 0;
}

/// One field of /proc/PID/smaps_rollup in kB ("Pss:", "Rss:"); 0 when the process is gone.
inline long RollupKb(pid_t pid, const std::string& field) {
    return ProcFieldKb(pid, "smaps_rollup", field);
}

/// One field of /proc/PID/status in kB ("RssAnon:", "VmHWM:"); 0 when the process is gone.
inline long StatusKb(pid_t pid, const std::string& field) {
    return ProcFieldKb(pid, "status", field);
}

/// The sum of `field` (see RollupKb) over ProcessTree(root).
inline long TreeKb(pid_t root, const std::string& field) {
    long sum = 0;
    for (pid_t pid : ProcessTree(root)) sum += RollupKb(pid, field);
    return sum;
}

/// Keeps the machine busy, as other programs do, for as long as it lives: `count` processes
/// that each burn a processor, ended (and reaped) with it, or with the test should it die.
class BusyProcesses {
  public:
    explicit BusyProcesses(unsigned count) {
        for (unsigned i = 0; i < count; ++i) {
            const pid_t pid = fork();
            if (pid == 0) {
                prctl(PR_SET_PDEATHSIG, SIGKILL);
                volatile unsigned long spin = 0;
                for (;;) spin = spin + 1;
            }
            if (pid > 0) m_pids.push_back(pid);
        }
    }
    ~BusyProcesses() {
        for (pid_t pid : m_pids) kill(pid, SIGKILL);
        for (pid_t pid : m_pids) waitpid(pid, nullptr, 0);
    }
    BusyProcesses(const BusyProcesses&) = delete;
    BusyProcesses& operator=(const BusyProcesses&) = delete;

  private:
    std::vector<pid_t> m_pids;
};

}  // namespace tessvarn_test

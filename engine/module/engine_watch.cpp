// The engine's processes as /proc shows them, held to their memory limits, and the sandbox
// folders of page processes that have ended.

#include "engine/module/engine_watch.h"

#include <dirent.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "engine/module/browser.h"
#include "engine/module/webkit_module_abi.h"

namespace tessvarn_webkit {

EngineProcess KindOf(pid_t pid) {
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(comm, name);
    // The kernel keeps the first 15 bytes of a command's name.
    if (name == "WebKitWebProces") return EngineProcess::kPage;
    if (name == "WebKitNetworkPr") return EngineProcess::kNetwork;
    if (name == "bwrap" || name == "xdg-dbus-proxy" || name.starts_with("WebKit"))
        return EngineProcess::kHelper;
    return EngineProcess::kNone;
}

void AppendChildren(pid_t pid, std::vector<pid_t>& out) {
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR* dir = opendir(tasks.c_str());
    if (!dir) return;
    while (dirent* entry = readdir(dir)) {
        if (entry->d_name[0] == '.') continue;
        std::ifstream children(tasks + "/" + entry->d_name + "/children");
        pid_t child = 0;
        while (children >> child) out.push_back(child);
    }
    closedir(dir);
}

std::vector<FoundProcess> EngineProcesses() {
    std::vector<FoundProcess> found;
    std::vector<pid_t> todo;
    AppendChildren(getpid(), todo);
    while (!todo.empty()) {
        const pid_t pid = todo.back();
        todo.pop_back();
        const EngineProcess kind = KindOf(pid);
        if (kind == EngineProcess::kNone) continue;
        found.push_back({pid, kind});
        AppendChildren(pid, todo);
    }
    return found;
}

// The memory a process holds of its own (its anonymous memory: heaps, not the libraries and
// files it shares with others), as the engine counts it against a limit, in MiB; 0 when the
// process is gone. Read from statm, which costs the same whatever the process's size.
unsigned long OwnMemoryMiB(pid_t pid) {
    std::ifstream statm("/proc/" + std::to_string(pid) + "/statm");
    unsigned long size = 0, resident = 0, shared = 0;
    if (!(statm >> size >> resident >> shared) || shared > resident) return 0;
    return (resident - shared) * static_cast<unsigned long>(sysconf(_SC_PAGESIZE)) >> 20;
}

unsigned long long CpuTicks(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    const std::size_t close = line.rfind(')');
    if (close == std::string::npos) return 0;
    // After the name: the state, then ten fields, then utime and stime.
    std::istringstream fields(line.substr(close + 1));
    std::string skipped;
    for (int i = 0; i < 11 && fields >> skipped; ++i) {
    }
    unsigned long long user = 0, system = 0;
    return fields >> user >> system ? user + system : 0;
}

char StateOf(const std::string& statFile) {
    std::ifstream stat(statFile);
    std::string line;
    std::getline(stat, line);
    // After the name, which may hold anything but ends with the last ')'.
    const std::size_t close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() ? line[close + 2] : '\0';
}

unsigned long long ScheduledNs(pid_t pid, bool& wantsToRun) {
    // The scheduler's own account, to the nanosecond: the clock ticks of CpuTicks miss a
    // process that runs in bursts shorter than a tick, and count nothing for one that is
    // ready to run but starved of processors, which is no stopped process. Each thread has its
    // own (the process's file is its first thread's alone).
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    unsigned long long scheduled = 0;
    bool read = false;
    wantsToRun = false;
    if (DIR* folder = opendir(tasks.c_str())) {
        while (const dirent* entry = readdir(folder)) {
            if (entry->d_name[0] == '.') continue;
            const std::string task = tasks + "/" + entry->d_name;
            if (StateOf(task + "/stat") == 'R') wantsToRun = true;
            std::ifstream schedstat(task + "/schedstat");
            unsigned long long ran = 0, waited = 0;
            if (!(schedstat >> ran >> waited)) continue;
            scheduled += ran + waited;
            read = true;
        }
        closedir(folder);
    }
    if (read) return scheduled;
    const long tick = sysconf(_SC_CLK_TCK);
    return CpuTicks(pid) *
           (1'000'000'000ULL / static_cast<unsigned long long>(tick > 0 ? tick : 100));
}

// Whether `pid` has ended: gone, or a zombie that its parent has not reaped yet.
bool Ended(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return true;
    const auto close = line.rfind(')');
    return close == std::string::npos || close + 2 >= line.size() || line[close + 2] == 'Z' ||
           line[close + 2] == 'X';
}

// The sandbox leaves a folder per page process under XDG_RUNTIME_DIR/.flatpak, named for this
// program's process ("webkit-PID-N"), with bwrapinfo.json telling the sandboxed process; the
// engine never removes them. Removes this program's own whose process has ended, or all of
// them (`all`) when no page process of it is left.
void RemoveSandboxFolders(const std::string& runtime, bool all) {
    const std::string ours = "webkit-" + std::to_string(getpid()) + "-";
    std::error_code error;
    for (const auto& entry :
         std::filesystem::directory_iterator(std::filesystem::path(runtime) / ".flatpak", error)) {
        const std::string name = entry.path().filename().string();
        if (!name.starts_with(ours) ||
            name.find_first_not_of("0123456789", ours.size()) != std::string::npos)
            continue;
        bool ended = all;
        if (!ended) {
            std::ifstream info(entry.path() / "bwrapinfo.json");
            const nlohmann::json parsed = nlohmann::json::parse(info, nullptr, false);
            const auto child = parsed.is_object() ? parsed.find("child-pid") : parsed.end();
            if (child == parsed.end() || !child->is_number_integer()) continue;
            ended = Ended(child->get<pid_t>());
        }
        if (ended) std::filesystem::remove_all(entry.path(), error);
    }
}

// Never destroyed: the module is never unloaded, and a program may end with a browser alive.
EngineWatch& Watch() {
    static auto* const watch = new EngineWatch;
    return *watch;
}

}  // namespace tessvarn_webkit

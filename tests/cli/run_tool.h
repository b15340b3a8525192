#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

extern char** environ;

namespace testing_support {

// The first folder of PATH that holds an executable `program`, or nothing.
inline std::optional<std::filesystem::path> FindOnPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::istringstream folders(path ? path : "");
    for (std::string folder; std::getline(folders, folder, ':');) {
        const std::filesystem::path candidate =
            std::filesystem::path(folder.empty() ? "." : folder) / program;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return std::nullopt;
}

// What a run of the real tessvarn-links executable gave.
struct ToolRun {
    int status = -1;  // exit status, or -1 if it did not exit normally
    std::string out;
    std::string err;  // empty when the streams were merged into `out`
};

class TempFile {
  public:
    explicit TempFile(std::string_view contents = {}) {
        char name[] = "/tmp/tessvarn-links-test-XXXXXX";
        const int fd = ::mkstemp(name);
        if (fd < 0) throw std::runtime_error("mkstemp failed");
        m_path = name;
        std::size_t done = 0;
        while (done < contents.size()) {
            const ssize_t n = ::write(fd, contents.data() + done, contents.size() - done);
            if (n <= 0) throw std::runtime_error("cannot write " + m_path);
            done += static_cast<std::size_t>(n);
        }
        ::close(fd);
    }
    ~TempFile() { ::unlink(m_path.c_str()); }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    const std::string& Path() const { return m_path; }
    std::string Read() const {
        std::ifstream in(m_path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

  private:
    std::string m_path;
};

// The standard streams of a child and how it starts: each descriptor becomes the child's 0, 1
// or 2 (the parent keeps its own); `env`, when not empty, is the child's whole environment.
struct ChildSetup {
    int in = -1, out = -1, err = -1;
    bool ignoreSigpipe = false;  // as under a parent that ignores SIGPIPE
    std::vector<std::string> env{};
    // The child's open-file limit (RLIMIT_NOFILE), when not the parent's.
    std::optional<rlimit> openFiles{};
};

// Starts `program` with `args`. The descriptors of `setup` should be close-on-exec in the
// parent (as those of OpenFile and Pipe are), so that the child holds only its own copies.
inline pid_t StartChild(const std::string& program, const std::vector<std::string>& args,
                        const ChildSetup& setup) {
    std::vector<char*> argv, envp;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    for (const std::string& variable : setup.env)
        envp.push_back(const_cast<char*>(variable.c_str()));
    envp.push_back(nullptr);
    const pid_t child = ::fork();
    if (child < 0) throw std::runtime_error("fork failed");
    if (child == 0) {
        if (::dup2(setup.in, 0) < 0 || ::dup2(setup.out, 1) < 0 || ::dup2(setup.err, 2) < 0)
            ::_exit(127);
        if (setup.ignoreSigpipe) ::signal(SIGPIPE, SIG_IGN);
        if (setup.openFiles && ::setrlimit(RLIMIT_NOFILE, &*setup.openFiles) != 0) ::_exit(127);
        ::execve(program.c_str(), argv.data(), setup.env.empty() ? environ : envp.data());
        ::_exit(127);
    }
    return child;
}

// How long a child that a test waits for may run: a little short of the test's own time
// limit (TESSVARN_TEST_TIMEOUT_SECONDS, from its registration with CTest), so that a child
// that hangs fails its test with a message naming it instead of the test being killed in
// silence.
inline std::chrono::seconds ChildLimit() {
#ifdef TESSVARN_TEST_TIMEOUT_SECONDS
    constexpr long kTestLimit = TESSVARN_TEST_TIMEOUT_SECONDS;
#else
    constexpr long kTestLimit = 120;
#endif
    return std::chrono::seconds(kTestLimit > 30 ? kTestLimit - 15 : kTestLimit);
}

// Waits for `child`, `limit` at most; its exit status, or -1 if it did not exit normally. A
// child still running then is killed, and `hung` (when given) is set. With `usage`, the
// child's resource use as wait4 gives it.
inline int WaitForChild(pid_t child, rusage* usage = nullptr, bool* hung = nullptr,
                        std::optional<std::chrono::milliseconds> limit = std::nullopt) {
    const auto deadline = std::chrono::steady_clock::now() + limit.value_or(ChildLimit());
    int wstatus = 0;
    for (;;) {
        const pid_t got = ::wait4(child, &wstatus, WNOHANG, usage);
        if (got == child) break;
        if (got < 0 && errno != EINTR) throw std::runtime_error("wait4 failed");
        if (std::chrono::steady_clock::now() >= deadline) {
            ::kill(child, SIGKILL);
            while (::wait4(child, &wstatus, 0, usage) < 0)
                if (errno != EINTR) throw std::runtime_error("wait4 failed");
            if (hung) *hung = true;
            return -1;
        }
        ::usleep(2000);
    }
    return WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
}

// A file opened close-on-exec, closed with the object.
class Fd {
  public:
    explicit Fd(int fd = -1) : m_fd(fd) {}
    ~Fd() { Close(); }
    Fd(Fd&& other) noexcept : m_fd(other.m_fd) { other.m_fd = -1; }
    Fd& operator=(Fd&& other) noexcept {
        std::swap(m_fd, other.m_fd);
        return *this;
    }
    int Get() const { return m_fd; }
    void Close() {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = -1;
    }

  private:
    int m_fd;
};

inline Fd OpenFile(const std::string& path, int flags) {
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0600);
    if (fd < 0) throw std::runtime_error("cannot open " + path);
    return Fd(fd);
}

// A pipe: its read end first.
inline std::pair<Fd, Fd> Pipe() {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) < 0) throw std::runtime_error("pipe2 failed");
    return {Fd(ends[0]), Fd(ends[1])};
}

// Runs the executable at `program` with `args`, `input` on its standard input and its two
// output streams in files (so nothing can block on a full pipe). With `mergeStreams` both
// streams go to one file, as with 2>&1, and their order can be checked. A `stdoutPath` sends
// standard output to that file instead (such as /dev/full), and `out` stays empty. A non-empty
// `env` is the child's whole environment; `openFiles`, its open-file limit.
inline ToolRun RunTool(const std::string& program, const std::vector<std::string>& args,
                       std::string_view input = {}, bool mergeStreams = false,
                       const std::string& stdoutPath = {}, std::vector<std::string> env = {},
                       std::optional<rlimit> openFiles = std::nullopt) {
    TempFile in(input), out, err;
    const Fd inFd = OpenFile(in.Path(), O_RDONLY);
    const Fd outFd = OpenFile(stdoutPath.empty() ? out.Path() : stdoutPath, O_WRONLY | O_TRUNC);
    const Fd errFd = OpenFile(err.Path(), O_WRONLY | O_TRUNC);
    const ChildSetup setup{.in = inFd.Get(),
                           .out = outFd.Get(),
                           .err = mergeStreams ? outFd.Get() : errFd.Get(),
                           .env = std::move(env),
                           .openFiles = openFiles};
    ToolRun run;
    bool hung = false;
    run.status = WaitForChild(StartChild(program, args, setup), nullptr, &hung);
    run.out = out.Read();
    if (!mergeStreams) run.err = err.Read();
    if (hung) {
        std::string command = program;
        for (const std::string& arg : args) command += " " + arg;
        (mergeStreams ? run.out : run.err) += "[the test killed " + command +
                                              ": still running after " +
                                              std::to_string(ChildLimit().count()) + " s]\n";
    }
    return run;
}

}  // namespace testing_support

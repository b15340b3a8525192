#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace testing_support {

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

// Runs the executable at `program` with `args`, `input` on its standard input and its two
// output streams in files (so nothing can block on a full pipe). With `mergeStreams` both
// streams go to one file, as with 2>&1, and their order can be checked. A `stdoutPath` sends
// standard output to that file instead (such as /dev/full), and `out` stays empty.
inline ToolRun RunTool(const std::string& program, const std::vector<std::string>& args,
                       std::string_view input = {}, bool mergeStreams = false,
                       const std::string& stdoutPath = {}) {
    TempFile in(input), out, err;
    const pid_t child = ::fork();
    if (child < 0) throw std::runtime_error("fork failed");
    if (child == 0) {
        const int inFd = ::open(in.Path().c_str(), O_RDONLY);
        const std::string& outPath = stdoutPath.empty() ? out.Path() : stdoutPath;
        const int outFd = ::open(outPath.c_str(), O_WRONLY | O_TRUNC);
        const int errFd = mergeStreams ? outFd : ::open(err.Path().c_str(), O_WRONLY | O_TRUNC);
        if (inFd < 0 || outFd < 0 || errFd < 0) ::_exit(127);
        ::dup2(inFd, 0);
        ::dup2(outFd, 1);
        ::dup2(errFd, 2);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(program.c_str()));
        for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    int wstatus = 0;
    while (::waitpid(child, &wstatus, 0) < 0)
        if (errno != EINTR) throw std::runtime_error("waitpid failed");
    ToolRun run;
    run.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
    run.out = out.Read();
    if (!mergeStreams) run.err = err.Read();
    return run;
}

}  // namespace testing_support

// peak_rss REPORT PROGRAM [ARG ...]: runs PROGRAM with this process's standard streams, writes
// its peak resident memory in KiB (ru_maxrss, from wait4) into the file REPORT and exits with
// its exit status (128 + the signal's number when a signal ended it).
//
// A child's ru_maxrss starts from what the process held before exec, and a forked copy of a
// test holds all of the test's memory; started from this small program instead, the figure is
// the tool's own within a megabyte.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: peak_rss REPORT PROGRAM [ARG ...]\n");
        return 125;
    }
    const pid_t child = ::fork();
    if (child < 0) return 126;
    if (child == 0) {
        ::execv(argv[2], argv + 2);
        ::_exit(127);
    }
    int status = 0;
    rusage usage{};
    while (::wait4(child, &status, 0, &usage) < 0)
        if (errno != EINTR) return 126;
    std::FILE* report = std::fopen(argv[1], "w");
    if (!report) return 126;
    std::fprintf(report, "%ld\n", usage.ru_maxrss);
    std::fclose(report);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Start-up and memory of the program beside a bare wxWidgets frame with the same controls
// (startup_bare), measured side by side in one run on the current X display.
//
// Start-up: from fork to the X server's MapNotify of the program's top-level window (the
// mapped window whose _NET_WM_PID is the child's), seen from outside through Xlib.
// Memory: 3 s after the start, the sum of Pss (from /proc/PID/smaps_rollup) over the program
// and every process it started (its descendants). Each program runs kRounds times, the two
// interleaved and their order alternated; the medians are compared. Rss is printed beside it.
//
// Run on a display: xvfb-run -a -s "-screen 0 1280x1024x24" build/bench/startup_bench
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <dirent.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "median.h"
#include "processes.h"

namespace {

using tessvarn_test::ProcessTree;
using tessvarn_test::TreeKb;
using Clock = std::chrono::steady_clock;
constexpr int kRounds = 21;
constexpr auto kMemoryAfter = std::chrono::seconds(3);

struct Sample {
    double shownMs;
    long pssKb;
    long rssKb;
};

std::optional<long> WindowPid(Display* display, Window window) {
    static const Atom netWmPid = XInternAtom(display, "_NET_WM_PID", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, netWmPid, 0, 1, False, XA_CARDINAL, &type, &format,
                           &count, &after, &data) != Success ||
        !data)
        return std::nullopt;
    std::optional<long> pid;
    if (type == XA_CARDINAL && format == 32 && count == 1) pid = *reinterpret_cast<long*>(data);
    XFree(data);
    return pid;
}

std::optional<Sample> RunOnce(Display* display, const char* program) {
    const Window root = DefaultRootWindow(display);
    XSelectInput(display, root, SubstructureNotifyMask);
    XSync(display, True);

    const auto start = Clock::now();
    const pid_t child = fork();
    if (child < 0) return std::nullopt;
    if (child == 0) {
        execl(program, program, static_cast<char*>(nullptr));
        _exit(127);
    }

    std::optional<double> shownMs;
    pollfd fd = {ConnectionNumber(display), POLLIN, 0};
    while (!shownMs && Clock::now() - start < std::chrono::seconds(20)) {
        while (XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type != MapNotify || event.xmap.override_redirect) continue;
            if (WindowPid(display, event.xmap.window) != child) continue;
            shownMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        }
        if (!shownMs) poll(&fd, 1, 5);
    }
    XSelectInput(display, root, NoEventMask);

    std::optional<Sample> sample;
    if (shownMs) {
        std::this_thread::sleep_until(start + kMemoryAfter);
        sample = Sample{*shownMs, TreeKb(child, "Pss:"), TreeKb(child, "Rss:")};
    }
    for (pid_t p : ProcessTree(child)) kill(p, SIGTERM);
    waitpid(child, nullptr, 0);
    return sample;
}

}  // namespace

int main() {
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "startup_bench: no X display (run it under xvfb-run)\n");
        return 1;
    }
    const char* const programs[2] = {TESSVARN_APP_PATH, TESSVARN_BARE_PATH};
    const char* const names[2] = {"tessvarn", "bare frame"};
    std::vector<Sample> samples[2];
    // One warm-up run of each, so that both start with the libraries in the page cache.
    for (const char* program : programs) RunOnce(display, program);
    for (int round = 0; round < kRounds; ++round) {
        for (int k = 0; k < 2; ++k) {
            const int which = (round % 2 == 0) ? k : 1 - k;
            auto sample = RunOnce(display, programs[which]);
            if (!sample) {
                std::fprintf(stderr, "startup_bench: %s showed no window\n", programs[which]);
                return 1;
            }
            std::printf("round %2d  %-10s  shown after %7.1f ms   Pss %7ld kB   Rss %7ld kB\n",
                        round, names[which], sample->shownMs, sample->pssKb, sample->rssKb);
            samples[which].push_back(*sample);
        }
    }
    double shown[2];
    long pss[2], rss[2];
    for (int k = 0; k < 2; ++k) {
        std::vector<double> s;
        std::vector<long> m, r;
        for (const Sample& x : samples[k]) {
            s.push_back(x.shownMs);
            m.push_back(x.pssKb);
            r.push_back(x.rssKb);
        }
        shown[k] = Median(s);
        pss[k] = Median(m);
        rss[k] = Median(r);
    }
    std::printf("\nmedians of %d runs each\n", kRounds);
    std::printf("%-40s %8.1f ms / %8.1f ms = %6.3f  (goal <= 1.10) %s\n",
                "start-up to window shown, tessvarn/bare", shown[0], shown[1], shown[0] / shown[1],
                shown[0] / shown[1] <= 1.10 ? "met" : "NOT MET");
    const double memoryRatio = static_cast<double>(pss[0]) / static_cast<double>(pss[1]);
    std::printf("%-40s %8ld kB / %8ld kB = %6.3f  (goal <= 1.10) %s\n",
                "Pss 3 s after start, tessvarn/bare", pss[0], pss[1], memoryRatio,
                memoryRatio <= 1.10 ? "met" : "NOT MET");
    // Pss shares each library page among all processes of the machine that map it, so it
    // moves with whatever else runs; Rss, which counts every resident page whole, does not.
    std::printf("%-40s %8ld kB / %8ld kB = %6.3f  (for reference)\n",
                "Rss 3 s after start, tessvarn/bare", rss[0], rss[1],
                static_cast<double>(rss[0]) / static_cast<double>(rss[1]));
    XCloseDisplay(display);
    return 0;
}

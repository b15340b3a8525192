// How long the first press of 解析 takes to reach the page, beside a later press: from the
// press to the moment the page's request arrives at a server on 127.0.0.1. Each round is a
// fresh program (this binary run again as a child), as a person starts it:
//   first, pasted 1 s before   the address goes into 网页地址 (Text1), 1 s later the press;
//   first, pressed at once     the address goes in and the press follows in the same moment
//                              (nothing could get ready: the engine's cold start);
//   later                      a second page in the same window, pasted 1 s before.
// Prints the medians over the rounds and the first press's ratio to a later one. Goals: the
// first press (pasted 1 s before) within 1.5 x a later one, or within 100 ms, and under 100 ms;
// the cold first press under 300 ms.
//
// Run it on an X display (xvfb-run -a build/bench/first_click_bench when there is none).

#include <httplib.h>
#include <sys/wait.h>
#include <unistd.h>
#include <wx/app.h>
#include <wx/button.h>
#include <wx/evtloop.h>
#include <wx/init.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "event_pump.h"
#include "median.h"
#include "window/form1.h"

namespace {

using tessvarn_test::RunFor;
using tessvarn_test::RunUntil;

using Clock = std::chrono::steady_clock;
constexpr int kRounds = 9;

// One round in a fresh process: prints "<first ms> <later ms>" on standard output.
int Round(int argc, char** argv, bool pasteAhead) {
    httplib::Server server;
    const int port = server.bind_to_any_port("127.0.0.1");
    std::atomic<long long> arrived{0};
    server.Get(R"(/p/(\d+))", [&](const httplib::Request&, httplib::Response& res) {
        arrived = Clock::now().time_since_epoch().count();
        res.set_content(R"(<meta charset=utf-8><a href="/ok">下载</a>)",
                        "text/html; charset=utf-8");
    });
    std::thread serving([&] { server.listen_after_bind(); });
    while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));

    int status = 0;
    wxApp::SetInstance(new wxApp);
    if (!wxEntryStart(argc, argv) || !wxTheApp->CallOnInit()) return 1;
    {
        wxGUIEventLoop loop;
        wxEventLoopActivator activator(&loop);
        auto* form = new window::Form1();
        form->Show();
        RunFor(std::chrono::milliseconds(500));
        auto* text1 = dynamic_cast<wxTextCtrl*>(form->FindWindow("Text1"));
        auto* command1 = dynamic_cast<wxButton*>(form->FindWindow("Command1"));
        double ms[2] = {0, 0};
        for (int press = 0; press < 2 && status == 0; ++press) {
            text1->SetValue(wxString::Format("http://127.0.0.1:%d/p/%d?baidu", port, press));
            if (pasteAhead || press > 0) RunFor(std::chrono::milliseconds(1000));
            arrived = 0;
            const auto pressed = Clock::now();
            wxCommandEvent click(wxEVT_BUTTON, command1->GetId());
            click.SetEventObject(command1);
            command1->HandleWindowEvent(click);
            RunUntil([&] { return arrived != 0; }, std::chrono::seconds(30));
            if (arrived == 0) {
                status = 1;
                break;
            }
            const Clock::time_point at{Clock::duration(arrived.load())};
            ms[press] = std::chrono::duration<double, std::milli>(at - pressed).count();
            RunFor(std::chrono::milliseconds(300));
        }
        if (status == 0) std::printf("%.2f %.2f\n", ms[0], ms[1]);
        form->Destroy();
        RunFor(std::chrono::milliseconds(50));
    }
    wxEntryCleanup();
    server.stop();
    serving.join();
    return status;
}

// Runs one round as a child; false when it failed.
bool RunRound(const char* self, bool pasteAhead, double& first, double& later) {
    int fds[2];
    if (pipe(fds) != 0) return false;
    const pid_t child = fork();
    if (child == 0) {
        dup2(fds[1], 1);
        close(fds[0]);
        execl(self, self, pasteAhead ? "--round-pasted" : "--round-at-once", nullptr);
        _exit(127);
    }
    close(fds[1]);
    std::string out;
    char buffer[256];
    ssize_t got;
    while ((got = read(fds[0], buffer, sizeof buffer)) > 0)
        out.append(buffer, static_cast<std::size_t>(got));
    close(fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 &&
           std::sscanf(out.c_str(), "%lf %lf", &first, &later) == 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--round-pasted") == 0) return Round(1, argv, true);
    if (argc > 1 && std::strcmp(argv[1], "--round-at-once") == 0) return Round(1, argv, false);

    std::vector<double> pasted, atOnce, later;
    for (int round = 0; round < kRounds; ++round) {
        // Interleaved, so that whatever else the machine does falls on both alike.
        double first = 0, next = 0;
        if (!RunRound("/proc/self/exe", true, first, next)) {
            std::fprintf(stderr, "first_click_bench: a round failed\n");
            return 1;
        }
        pasted.push_back(first);
        later.push_back(next);
        if (!RunRound("/proc/self/exe", false, first, next)) {
            std::fprintf(stderr, "first_click_bench: a round failed\n");
            return 1;
        }
        atOnce.push_back(first);
        later.push_back(next);
        std::fprintf(stderr, "round %d: pasted ahead %.1f ms, at once %.1f ms, later %.1f ms\n",
                     round + 1, pasted.back(), atOnce.back(), later.back());
    }
    const double p = Median(pasted), a = Median(atOnce), l = Median(later);
    std::printf("From the press of 解析 to the page's request, median of %d fresh programs:\n",
                kRounds);
    std::printf("  first press, address pasted 1 s before  %8.1f ms\n", p);
    std::printf("  first press, pressed at once (cold)     %8.1f ms\n", a);
    std::printf("  a later press                           %8.1f ms\n", l);
    const bool met = p <= 1.5 * l || p <= 100;
    std::printf("first (pasted 1 s before) / later: %.2f (goal <= 1.50, or within 100 ms) %s\n",
                p / l, met ? "met" : "NOT MET");
    std::printf("first (pasted 1 s before): %.1f ms (goal < 100 ms) %s\n", p,
                p < 100 ? "met" : "NOT MET");
    std::printf("cold first: %.1f ms (goal < 300 ms) %s; cold first / later: %.2f\n", a,
                a < 300 ? "met" : "NOT MET", a / l);
    return 0;
}

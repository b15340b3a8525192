// The share-page scan beside the engine's own load of the same page, and what the window goes
// through meanwhile: pages of 10,000, 100,000 and 1,000,000 links are served on 127.0.0.1 and
// resolved through the real Form1. For each page:
//   load   from Command1's press to the document-complete notification;
//   scan   from that notification to the end of the hand-over to Text2 (reading the links in
//          the script world, moving the qualifying ones to the window, the rule's test, Text2
//          and its change handling);
//   stall  the longest gap between two ticks of a 1 ms timer on the window's event loop, from
//          the press to the end of the scan: how long the window could not answer a keystroke;
//   PSS    the peak proportional set size of this process and every process it started (the
//          engine's), sampled every 50 ms from another thread, from the press to the scan's end.
// Prints the medians (the peak PSS: the largest), the scan's share of the load at 10,000 links
// (goal: at most 25 %), the longest stall at each size (goal: at most 100 ms) and the peak PSS
// at 1,000,000 links.
//
// Run it on an X display (xvfb-run -a build/bench/scan_bench when there is none).

#include <glib.h>
#include <httplib.h>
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
#include <string>
#include <thread>
#include <vector>

#include "browser_doubles.h"
#include "event_pump.h"
#include "median.h"
#include "processes.h"
#include "window/browser/browser_adapter.h"
#include "window/form1.h"

namespace {

using tessvarn_test::RunFor;
using tessvarn_test::RunUntil;

using Clock = std::chrono::steady_clock;
using tessvarn_test::ObservedBrowser;

// A share page of `count` links, one per line; only the last one is the download link of row
// 4 ("baidu"). (Lines, not list items: the engine's own load of a list grows with the square
// of its length, which would hide the scan's growth.) From a million links on, the other links
// stand in a hidden block: the engine takes minutes to lay out a million visible lines in the
// hidden browser's narrow view, and it is their count and what is read of them that matters.
std::string Page(int count) {
    const bool hidden = count >= 1000000;
    std::string html = "<!doctype html><meta charset=utf-8><title>share</title>\n";
    html.reserve(static_cast<std::size_t>(count) * 48);
    if (hidden) html += "<div hidden>\n";
    for (int k = 0; k < count - 1; ++k)
        html += "<div><a href=\"/f/" + std::to_string(k) + "\">file " + std::to_string(k) +
                "</a></div>\n";
    if (hidden) html += "</div>\n";
    html += "<div><a href=\"/download/the-file.zip\">下载</a></div>\n";
    return html;
}

// The longest gap between two ticks of a 1 ms timer on the main loop while it runs.
class StallMeter {
  public:
    StallMeter() { m_source = g_timeout_add(1, &StallMeter::Tick, this); }
    ~StallMeter() { g_source_remove(m_source); }
    void Reset() {
        m_last = Clock::now();
        m_longest = {};
    }
    double LongestMs() const {
        return std::chrono::duration<double, std::milli>(m_longest).count();
    }

  private:
    static gboolean Tick(gpointer data) {
        auto* self = static_cast<StallMeter*>(data);
        const auto now = Clock::now();
        self->m_longest = std::max(self->m_longest, now - self->m_last);
        self->m_last = now;
        return G_SOURCE_CONTINUE;
    }
    guint m_source = 0;
    Clock::time_point m_last = Clock::now();
    Clock::duration m_longest{};
};

// The peak PSS of this process's tree, sampled from a thread of its own.
class PssSampler {
  public:
    PssSampler() : m_thread([this] { Run(); }) {}
    ~PssSampler() {
        m_stop = true;
        m_thread.join();
    }
    void Reset() { m_peakKb = 0; }
    long PeakKb() const { return m_peakKb; }

  private:
    void Run() {
        while (!m_stop) {
            const long kb = tessvarn_test::TreeKb(getpid(), "Pss:");
            long peak = m_peakKb;
            while (kb > peak && !m_peakKb.compare_exchange_weak(peak, kb)) {
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    std::atomic<bool> m_stop{false};
    std::atomic<long> m_peakKb{0};
    std::thread m_thread;
};

struct Figures {
    int links;
    double loadMs;
    double scanMs;
    double stallMs;
    long peakPssKb;
};

}  // namespace

int main(int argc, char** argv) {
    httplib::Server server;
    const int port = server.bind_to_any_port("127.0.0.1");
    const int sizes[] = {10000, 100000, 1000000};
    for (int size : sizes) {
        const std::string body = Page(size);
        server.Get("/share/" + std::to_string(size),
                   [body](const httplib::Request&, httplib::Response& res) {
                       res.set_content(body, "text/html; charset=utf-8");
                   });
    }
    std::thread serving([&] { server.listen_after_bind(); });
    while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));

    wxApp::SetInstance(new wxApp);
    if (!wxEntryStart(argc, argv) || !wxTheApp->CallOnInit()) {
        std::fprintf(stderr, "scan_bench: wxWidgets could not start (is there an X display?)\n");
        return 1;
    }
    std::vector<Figures> figures;
    bool failed = false;
    {
        wxGUIEventLoop loop;
        wxEventLoopActivator activator(&loop);
        ObservedBrowser* browser = nullptr;
        auto* form = new window::Form1([&browser](wxWindow* place) {
            auto observed =
                std::make_unique<ObservedBrowser>(std::make_unique<window::BrowserAdapter>(place));
            browser = observed.get();
            return observed;
        });
        form->Show();
        auto* text1 = dynamic_cast<wxTextCtrl*>(form->FindWindow("Text1"));
        auto* text2 = dynamic_cast<wxTextCtrl*>(form->FindWindow("Text2"));
        auto* command1 = dynamic_cast<wxButton*>(form->FindWindow("Command1"));

        Clock::time_point pressed, completed, handled;
        int scans = 0;
        // Told after the workflow has handled each event: the scan is over when its answer
        // has been handed over.
        browser->observer = [&](ObservedBrowser::Event event) {
            if (event == ObservedBrowser::Event::kDocumentComplete) completed = Clock::now();
            if (event == ObservedBrowser::Event::kLinksArrived) {
                handled = Clock::now();
                ++scans;
            }
        };
        const std::string expected =
            "http://127.0.0.1:" + std::to_string(port) + "/download/the-file.zip";
        StallMeter stalls;
        PssSampler pss;

        // One warm-up page starts the engine's processes outside the figures.
        for (int size : {0, 10000, 100000, 1000000}) {
            const int runs = size == 0 ? 1 : size == 1000000 ? 3 : size == 100000 ? 5 : 9;
            const int page = size == 0 ? 10000 : size;
            std::vector<double> loads, scanTimes, stallTimes;
            long peak = 0;
            for (int run = 0; run < runs && !failed; ++run) {
                text1->SetValue(wxString::Format("http://127.0.0.1:%d/share/%d?baidu", port, page));
                text2->ChangeValue("");
                RunUntil([] { return false; }, std::chrono::seconds(0));
                const int before = scans;
                stalls.Reset();
                pss.Reset();
                pressed = Clock::now();
                wxCommandEvent click(wxEVT_BUTTON, command1->GetId());
                click.SetEventObject(command1);
                command1->HandleWindowEvent(click);
                if (!RunUntil([&] { return scans > before; }, std::chrono::seconds(300)) ||
                    text2->GetValue().utf8_string() != expected) {
                    std::fprintf(stderr, "scan_bench: the page of %d links did not resolve\n",
                                 page);
                    failed = true;
                    break;
                }
                // The gap that ends with the hand-over is only seen at the tick after it.
                const auto settled = Clock::now() + std::chrono::milliseconds(30);
                RunUntil([&] { return Clock::now() >= settled; }, std::chrono::seconds(1));
                loads.push_back(
                    std::chrono::duration<double, std::milli>(completed - pressed).count());
                scanTimes.push_back(
                    std::chrono::duration<double, std::milli>(handled - completed).count());
                stallTimes.push_back(stalls.LongestMs());
                peak = std::max(peak, pss.PeakKb());
                std::fprintf(stderr,
                             "%8d links: load %9.1f ms, scan %8.1f ms, longest stall %7.1f ms, "
                             "peak PSS %7.1f MiB\n",
                             page, loads.back(), scanTimes.back(), stallTimes.back(),
                             static_cast<double>(pss.PeakKb()) / 1024);
            }
            if (failed) break;
            if (size != 0)
                figures.push_back(
                    {size, Median(loads), Median(scanTimes), Median(stallTimes), peak});
        }
        form->Destroy();
        RunUntil([] { return false; }, std::chrono::seconds(0));
    }
    wxEntryCleanup();
    server.stop();
    serving.join();
    if (failed) return 1;

    std::printf("%10s %12s %12s %10s %18s %14s\n", "links", "load (ms)", "scan (ms)", "scan/load",
                "longest stall (ms)", "peak PSS (MiB)");
    bool stallsMet = true;
    for (const Figures& f : figures) {
        std::printf("%10d %12.1f %12.1f %9.1f%% %18.1f %14.1f\n", f.links, f.loadMs, f.scanMs,
                    100.0 * f.scanMs / f.loadMs, f.stallMs,
                    static_cast<double>(f.peakPssKb) / 1024);
        stallsMet &= f.stallMs <= 100;
    }
    const Figures& at10k = figures[0];
    const double share = at10k.scanMs / at10k.loadMs;
    std::printf("scan / load at 10,000 links: %.3f (goal <= 0.25) %s\n", share,
                share <= 0.25 ? "met" : "NOT MET");
    std::printf("longest stall at every size <= 100 ms: %s\n", stallsMet ? "met" : "NOT MET");
    std::printf("peak PSS of the process tree at 1,000,000 links: %.1f MiB\n",
                static_cast<double>(figures.back().peakPssKb) / 1024);
    return 0;
}

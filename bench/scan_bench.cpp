// The share-page scan beside the engine's own load of the same page: pages of 1,000, 10,000
// and 100,000 links are served on 127.0.0.1 and resolved through the real Form1. For each
// page, "load" is from Command1's press to the document-complete notification, and "scan" is
// from that notification to the end of the last hand-over to Text2 (reading the links in the
// script world, moving them to the window, the rule's test over every link, Text2 and its
// change handling). Prints the medians, the scan's share of the load at 10,000 links (goal:
// at most 25 %) and the scan's cost per link at each size (linear growth: about constant).
//
// Run it on an X display (xvfb-run -a build/bench/scan_bench when there is none).

#include <httplib.h>
#include <wx/app.h>
#include <wx/button.h>
#include <wx/evtloop.h>
#include <wx/init.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "browser_doubles.h"
#include "window/browser/browser_adapter.h"
#include "window/form1.h"

namespace {

using Clock = std::chrono::steady_clock;

// A share page of `count` links, one per line; only the last one is the download link of row
// 4 ("baidu"). (Lines, not list items: the engine's own load of a list grows with the square
// of its length, which would hide the scan's growth.)
std::string Page(int count) {
    std::string html = "<!doctype html><meta charset=utf-8><title>share</title>\n";
    html.reserve(static_cast<std::size_t>(count) * 48);
    for (int k = 0; k < count - 1; ++k)
        html += "<div><a href=\"/f/" + std::to_string(k) + "\">file " + std::to_string(k) +
                "</a></div>\n";
    html += "<div><a href=\"/download/the-file.zip\">下载</a></div>\n";
    return html;
}

bool RunUntil(const std::function<bool()>& done, std::chrono::seconds timeout) {
    const auto until = Clock::now() + timeout;
    wxEventLoopBase* loop = wxEventLoopBase::GetActive();
    while (!done()) {
        if (Clock::now() >= until) return false;
        loop->DispatchTimeout(5);
        wxTheApp->ProcessPendingEvents();
    }
    return true;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

struct Figures {
    int links;
    double loadMs;
    double scanMs;
};

}  // namespace

int main(int argc, char** argv) {
    httplib::Server server;
    const int port = server.bind_to_any_port("127.0.0.1");
    const int sizes[] = {1000, 10000, 100000};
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
    {
        wxGUIEventLoop loop;
        wxEventLoopActivator activator(&loop);
        tessvarn_test::ObservedBrowser* browser = nullptr;
        auto* form = new window::Form1([&browser](wxWindow* place) {
            auto observed = std::make_unique<tessvarn_test::ObservedBrowser>(
                std::make_unique<window::BrowserAdapter>(place));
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
        browser->observer = [&](tessvarn_test::ObservedBrowser::Event event) {
            using Event = tessvarn_test::ObservedBrowser::Event;
            if (event == Event::DocumentComplete) completed = Clock::now();
            if (event == Event::LinksArrived) {
                handled = Clock::now();
                ++scans;
            }
        };
        const std::string expected =
            "http://127.0.0.1:" + std::to_string(port) + "/download/the-file.zip";

        // One warm-up page starts the engine's processes outside the figures.
        for (int size : {0, 1000, 10000, 100000}) {
            const int runs = size == 0 ? 1 : size == 100000 ? 5 : 9;
            const int page = size == 0 ? 1000 : size;
            std::vector<double> loads, scanTimes;
            for (int run = 0; run < runs; ++run) {
                text1->SetValue(wxString::Format("http://127.0.0.1:%d/share/%d?baidu", port, page));
                const int before = scans;
                pressed = Clock::now();
                wxCommandEvent click(wxEVT_BUTTON, command1->GetId());
                click.SetEventObject(command1);
                command1->HandleWindowEvent(click);
                if (!RunUntil([&] { return scans > before; }, std::chrono::seconds(120)) ||
                    text2->GetValue().utf8_string() != expected) {
                    std::fprintf(stderr, "scan_bench: the page of %d links did not resolve\n", page);
                    server.stop();
                    serving.join();
                    return 1;
                }
                loads.push_back(std::chrono::duration<double, std::milli>(completed - pressed).count());
                scanTimes.push_back(
                    std::chrono::duration<double, std::milli>(handled - completed).count());
                std::fprintf(stderr, "%7d links: load %9.1f ms, scan %9.1f ms\n", page,
                             loads.back(), scanTimes.back());
            }
            if (size != 0) figures.push_back({size, Median(loads), Median(scanTimes)});
        }
        form->Destroy();
        RunUntil([] { return false; }, std::chrono::seconds(0));
    }

    std::printf("%10s %12s %12s %10s %16s\n", "links", "load (ms)", "scan (ms)", "scan/load",
                "scan per link");
    for (const Figures& f : figures)
        std::printf("%10d %12.1f %12.1f %9.1f%% %13.2f us\n", f.links, f.loadMs, f.scanMs,
                    100.0 * f.scanMs / f.loadMs, 1000.0 * f.scanMs / f.links);
    const Figures& at10k = figures[1];
    const double share = at10k.scanMs / at10k.loadMs;
    std::printf("scan / load at 10,000 links: %.3f (goal <= 0.25) %s\n", share,
                share <= 0.25 ? "met" : "NOT MET");
    std::printf("scan growth 1,000 -> 10,000: x%.1f; 10,000 -> 100,000: x%.1f (linear: x10)\n",
                figures[1].scanMs / figures[0].scanMs, figures[2].scanMs / figures[1].scanMs);

    wxEntryCleanup();
    server.stop();
    serving.join();
    return 0;
}

// tessvarn-links resolve beside the engine alone, on share pages of a realistic size served on
// 127.0.0.1 by this program (50 to 200 links each, three frames, some text and style):
//   throughput  200 pages through `resolve --jobs 4`, beside the same 200 pages loaded by the
//               same engine in this process (four plain views of one web context, each page
//               loaded to its end, nothing read): pages per second and their ratio (goal at
//               least 0.9);
//   first       from the start of a one-page run without a display (the tool starts its own X
//               server) to its result line (goal within 1.5 s); with this display beside it;
//   completion  from the moment the server has sent a page's last resource (so the document
//               completes right after) to its result line, --jobs 1, 20 pages: an upper bound of
//               the time from a document's completion to its result (goal within 20 ms);
//   memory      the peak PSS of the whole process tree over 1,000 pages at --jobs 4 and at
//               --jobs 1, and the peaks of its first and last 200 pages (goal: no growth).
//
// Run it on an X display (xvfb-run -a build/bench/resolve_bench when there is none).

#include <fcntl.h>
#include <gtk/gtk.h>
#include <httplib.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "processes.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

const std::string kTool = TESSVARN_LINKS_PATH;

double MiB(long kb) { return static_cast<double>(kb) / 1024.0; }

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Share page `n`: 50 to 200 links (the download link last), three frames of 20 links each, a
// style sheet and a few paragraphs, as a netdisk's share page has them.
std::string SharePage(int n) {
    const int links = 50 + (n * 37) % 151;
    std::string html =
        "<!doctype html><html><head><meta charset=utf-8><title>分享文件 " + std::to_string(n) +
        "</title><style>body{font:14px sans-serif;margin:0}.nav a{margin:0 6px}"
        ".file{border:1px solid #ddd;padding:8px}iframe{width:300px;height:120px}</style>"
        "</head><body><div class=nav>";
    for (int k = 0; k < links - 1; ++k) {
        html += "<a href=\"/nav/" + std::to_string(k) + "\">栏目 " + std::to_string(k) + "</a>";
        if (k % 10 == 9) html += "</div><p>" + std::string(120, 'x') + "</p><div class=nav>";
    }
    html += "</div><div class=file><p>文件名: file-" + std::to_string(n) + ".zip</p>";
    for (int f = 0; f < 3; ++f)
        html +=
            "<iframe src=\"/frame/" + std::to_string(n) + "/" + std::to_string(f) + "\"></iframe>";
    html += "<a href=\"/f/" + std::to_string(n) + ".zip\">下载</a></div></body></html>";
    return html;
}

std::string FramePage() {
    std::string html = "<!doctype html><meta charset=utf-8><body>";
    for (int k = 0; k < 20; ++k) html += "<a href=\"/ad/" + std::to_string(k) + "\">推荐</a> ";
    return html + "</body>";
}

// The share site. /baidu/p/N is share page N; /baidu/lat/N a small page whose last resource,
// an image, arrives after 100 ms, the time of whose sending is kept.
class Site {
  public:
    Site() {
        m_server.Get(R"(/baidu/p/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
            res.set_content(SharePage(std::stoi(req.matches[1])), "text/html; charset=utf-8");
        });
        m_server.Get(R"(/frame/.*)", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(FramePage(), "text/html; charset=utf-8");
        });
        m_server.Get(
            R"(/baidu/lat/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
                const std::string n = req.matches[1];
                res.set_content("<!doctype html><meta charset=utf-8><body><a href=\"/f/" + n +
                                    "\">下载</a><img src=\"/last/" + n + ".gif\"></body>",
                                "text/html; charset=utf-8");
            });
        m_server.Get(R"(/last/(\d+)\.gif)", [this](const httplib::Request& req,
                                                   httplib::Response& res) {
            std::this_thread::sleep_for(100ms);
            static const char gif[] =
                "GIF89a\x01\x00\x01\x00\x80\x00\x00\x00\x00\x00\xff\xff\xff!\xf9\x04\x01\x00\x00"
                "\x00\x00,\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02D\x01\x00;";
            res.set_content(std::string(gif, sizeof gif - 1), "image/gif");
            std::lock_guard lock(m_mutex);
            m_lastSent[std::stoi(req.matches[1])] = Clock::now();
        });
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        while (!m_server.is_running()) std::this_thread::sleep_for(1ms);
    }
    ~Site() {
        m_server.stop();
        m_thread.join();
    }
    std::string Url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(m_port) + path;
    }
    Clock::time_point LastSent(int n) {
        std::lock_guard lock(m_mutex);
        return m_lastSent[n];
    }

  private:
    httplib::Server m_server;
    std::thread m_thread;
    int m_port = 0;
    std::mutex m_mutex;
    std::map<int, Clock::time_point> m_lastSent;
};

// A run of the tool: when it started, when each result line came, when it ended, and the
// peak PSS of its process tree (with the PSS at the moment each 100th line came).
struct ToolRun {
    Clock::time_point start, end;
    std::vector<Clock::time_point> lines;
    std::vector<std::string> texts;
    long peakPssKb = 0;
    std::vector<long> peakByHundred;  // the peak PSS over each hundred lines
    int status = -1;
};

ToolRun RunTool(const std::vector<std::string>& args, const std::string& input, bool display,
                bool sampleMemory) {
    char inName[] = "/tmp/resolve-bench-XXXXXX";
    const int inFd = mkstemp(inName);
    if (write(inFd, input.data(), input.size()) != static_cast<ssize_t>(input.size())) std::abort();
    lseek(inFd, 0, SEEK_SET);
    unlink(inName);
    int out[2];
    if (pipe(out) != 0) std::abort();
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string variable = *e;
        if (!display &&
            (variable.starts_with("DISPLAY=") || variable.starts_with("WAYLAND_DISPLAY=")))
            continue;
        env.push_back(variable);
    }
    std::vector<char*> argv = {const_cast<char*>(kTool.c_str()), const_cast<char*>("resolve")};
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& variable : env) envp.push_back(variable.data());
    envp.push_back(nullptr);

    ToolRun run;
    run.start = Clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(inFd, 0);
        dup2(out[1], 1);
        close(out[0]);
        execve(kTool.c_str(), argv.data(), envp.data());
        _exit(127);
    }
    close(inFd);
    close(out[1]);
    std::atomic<bool> done{false};
    std::atomic<long> peak{0}, peakHere{0};
    std::thread sampler([&] {
        while (sampleMemory && !done) {
            const long pss = tessvarn_test::TreeKb(pid, "Pss:");
            peak = std::max(peak.load(), pss);
            peakHere = std::max(peakHere.load(), pss);
            std::this_thread::sleep_for(100ms);
        }
    });
    std::string buffer;
    char chunk[65536];
    for (;;) {
        const ssize_t got = read(out[0], chunk, sizeof chunk);
        if (got <= 0) break;
        const auto now = Clock::now();
        buffer.append(chunk, static_cast<std::size_t>(got));
        for (std::size_t end; (end = buffer.find('\n')) != std::string::npos;) {
            run.lines.push_back(now);
            run.texts.push_back(buffer.substr(0, end));
            buffer.erase(0, end + 1);
            if (run.lines.size() % 100 == 0) {
                run.peakByHundred.push_back(peakHere.exchange(0));
            }
        }
    }
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    run.end = Clock::now();
    done = true;
    sampler.join();
    run.peakPssKb = peak;
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// The engine alone: `views` plain views of one ephemeral web context, set up as the module
// sets up its own (sandboxed, no page cache, no GPU compositing, no DMA-BUF renderer, the
// document-viewer cache model), each loading
// the next page as soon as its page has finished, nothing read. Seconds for all the pages,
// from before the context is made to the last page's end.
double EngineAlone(const std::vector<std::string>& pages, int views,
                   std::vector<Clock::time_point>* finishes = nullptr) {
    const auto start = Clock::now();
    WebKitWebsiteDataManager* data = webkit_website_data_manager_new_ephemeral();
    auto* context = WEBKIT_WEB_CONTEXT(
        g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data, nullptr));
    g_object_unref(data);
    webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    webkit_web_context_set_sandbox_enabled(context, TRUE);
    struct State {
        std::deque<std::string> queue;
        int finished = 0, total = 0;
        GMainLoop* loop;
        std::vector<Clock::time_point> finishes;
    } state{{pages.begin(), pages.end()},
            0,
            static_cast<int>(pages.size()),
            g_main_loop_new(nullptr, FALSE),
            {}};
    std::vector<GtkWidget*> windows;
    for (int i = 0; i < views; ++i) {
        GtkWidget* window = gtk_offscreen_window_new();
        gtk_window_set_default_size(GTK_WINDOW(window), 1024, 768);
        auto* view = WEBKIT_WEB_VIEW(webkit_web_view_new_with_context(context));
        webkit_settings_set_enable_page_cache(webkit_web_view_get_settings(view), FALSE);
        webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(view),
                                                         WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
        gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
        gtk_widget_show_all(window);
        g_signal_connect(view, "load-changed",
                         G_CALLBACK(+[](WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
                             if (event != WEBKIT_LOAD_FINISHED) return;
                             auto* state = static_cast<State*>(data);
                             state->finishes.push_back(Clock::now());
                             if (++state->finished == state->total) g_main_loop_quit(state->loop);
                             if (state->queue.empty()) return;
                             const std::string next = state->queue.front();
                             state->queue.pop_front();
                             webkit_web_view_load_uri(view, next.c_str());
                         }),
                         &state);
        windows.push_back(window);
        webkit_web_view_load_uri(view, state.queue.front().c_str());
        state.queue.pop_front();
    }
    g_main_loop_run(state.loop);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (finishes) *finishes = state.finishes;
    for (GtkWidget* window : windows) gtk_widget_destroy(window);
    g_object_unref(context);
    g_main_loop_unref(state.loop);
    return seconds;
}

std::string Lines(const Site& site, const std::string& path, int count, int round = 0) {
    std::string input;
    for (int i = 0; i < count; ++i)
        input += site.Url(path + std::to_string(i % 200)) + "?r=" + std::to_string(round) + "-" +
                 std::to_string(i) + "\n";
    return input;
}

const char* Verdict(bool met) { return met ? "met" : "NOT MET"; }

}  // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    // As the module has it for its views and resolve for its display, before the engine's
    // first use in this process (its processes inherit both).
    g_setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", FALSE);
    g_setenv("GDK_GL", "disable", FALSE);
    if (!gtk_init_check(&argc, &argv)) {
        std::fprintf(stderr, "resolve_bench needs an X display (try xvfb-run -a)\n");
        return 1;
    }
    Site site;
    const int kPages = 200;
    std::vector<std::string> pages;
    for (int i = 0; i < kPages; ++i) pages.push_back(site.Url("/baidu/p/" + std::to_string(i)));

    // A warm-up of each, so neither pays for the first loading of the system's libraries.
    EngineAlone({pages.begin(), pages.begin() + 8}, 4);
    RunTool({"--jobs", "4"}, Lines(site, "/baidu/p/", 8, 99), true, false);

    std::printf("throughput: %d share pages, 4 at a time (each run from its start to its end)\n",
                kPages);
    std::vector<double> alone, resolved, aloneSteady, resolvedSteady;
    for (int round = 0; round < 3; ++round) {
        std::vector<std::string> fresh;
        for (const std::string& page : pages) fresh.push_back(page + "?a=" + std::to_string(round));
        std::vector<Clock::time_point> finishes;
        alone.push_back(kPages / EngineAlone(fresh, 4, &finishes));
        aloneSteady.push_back(
            (kPages - 1) /
            std::chrono::duration<double>(finishes.back() - finishes.front()).count());
        const ToolRun run =
            RunTool({"--jobs", "4"}, Lines(site, "/baidu/p/", kPages, round), true, false);
        int good = 0;
        for (std::size_t i = 0; i < run.texts.size(); ++i)
            good += run.texts[i] == site.Url("/f/" + std::to_string(i) + ".zip");
        if (good != kPages) std::printf("  (only %d of %d pages resolved)\n", good, kPages);
        resolved.push_back(kPages / std::chrono::duration<double>(run.end - run.start).count());
        if (run.lines.size() > 1) {
            resolvedSteady.push_back(
                static_cast<double>(run.lines.size() - 1) /
                std::chrono::duration<double>(run.lines.back() - run.lines.front()).count());
        }
    }
    std::sort(aloneSteady.begin(), aloneSteady.end());
    std::sort(resolvedSteady.begin(), resolvedSteady.end());
    std::sort(alone.begin(), alone.end());
    std::sort(resolved.begin(), resolved.end());
    const double ratio = resolved[1] / alone[1];
    std::printf("  engine alone, 4 plain views     %7.1f pages/s (median of 3: %.1f %.1f %.1f)\n",
                alone[1], alone[0], alone[1], alone[2]);
    std::printf("  resolve --jobs 4                %7.1f pages/s (median of 3: %.1f %.1f %.1f)\n",
                resolved[1], resolved[0], resolved[1], resolved[2]);
    std::printf("  ratio resolve / engine alone    %7.3f  (goal >= 0.90) %s\n", ratio,
                Verdict(ratio >= 0.9));
    std::printf("  the same from the first page's end to the last's (start-up left out):\n");
    std::printf(
        "  engine alone %.1f pages/s, resolve %.1f pages/s, ratio %.3f  (goal >= 0.90) %s\n",
        aloneSteady[1], resolvedSteady[1], resolvedSteady[1] / aloneSteady[1],
        Verdict(resolvedSteady[1] / aloneSteady[1] >= 0.9));

    std::printf("first result of a one-page run (from the tool's start to its line)\n");
    for (const bool display : {false, true}) {
        std::vector<double> firsts;
        for (int i = 0; i < 5; ++i) {
            const ToolRun run = RunTool(
                {}, site.Url("/baidu/p/7?first=" + std::to_string(i)) + "\n", display, false);
            if (!run.lines.empty()) firsts.push_back(Ms(run.lines.front() - run.start));
        }
        std::sort(firsts.begin(), firsts.end());
        const double median = firsts.empty() ? 0 : firsts[firsts.size() / 2];
        std::printf("  %-30s %7.0f ms (median of %zu, max %.0f)",
                    display ? "DISPLAY set (its own Xvfb too)" : "no DISPLAY (its own Xvfb)",
                    median, firsts.size(), firsts.empty() ? 0 : firsts.back());
        if (!display) std::printf("  (goal <= 1500 ms) %s", Verdict(median > 0 && median <= 1500));
        std::printf("\n");
    }

    std::printf("from a document's last resource sent to its result line, --jobs 1, 20 pages\n");
    {
        std::string input;
        for (int i = 0; i < 20; ++i) input += site.Url("/baidu/lat/" + std::to_string(i)) + "\n";
        const ToolRun run = RunTool({"--jobs", "1"}, input, true, false);
        std::vector<double> gaps;
        for (std::size_t i = 0; i < run.lines.size(); ++i)
            gaps.push_back(Ms(run.lines[i] - site.LastSent(static_cast<int>(i))));
        std::sort(gaps.begin(), gaps.end());
        // The engine's own part of that: the same from the last resource sent to the engine's
        // load-finished, one plain view.
        std::vector<std::string> again;
        for (int i = 20; i < 40; ++i) again.push_back(site.Url("/baidu/lat/" + std::to_string(i)));
        std::vector<Clock::time_point> finishes;
        EngineAlone(again, 1, &finishes);
        std::vector<double> own;
        for (std::size_t i = 0; i < finishes.size(); ++i)
            own.push_back(Ms(finishes[i] - site.LastSent(static_cast<int>(20 + i))));
        std::sort(own.begin(), own.end());
        if (gaps.size() == 20 && own.size() == 20) {
            const double added = gaps[10] - own[10];
            std::printf(
                "  resolve: median %.1f ms, max %.1f ms; engine alone to its load-finished: "
                "median %.1f ms\n  resolve's own part (document complete to result line): "
                "%.1f ms  (goal <= 20 ms) %s\n",
                gaps[10], gaps.back(), own[10], added, Verdict(added <= 20));
        } else {
            std::printf("  only %zu and %zu results\n", gaps.size(), own.size());
        }
    }
    if (argc > 1 && std::string(argv[1]) == "--no-memory") return 0;

    std::printf("peak PSS of the whole tree over 1,000 pages\n");
    for (const char* jobs : {"4", "1"}) {
        const ToolRun run =
            RunTool({"--jobs", jobs}, Lines(site, "/baidu/p/", 1000, 7), true, true);
        long first = 0, last = 0;
        for (std::size_t i = 0; i < run.peakByHundred.size(); ++i) {
            if (i < 2) first = std::max(first, run.peakByHundred[i]);
            if (i + 2 >= run.peakByHundred.size()) last = std::max(last, run.peakByHundred[i]);
        }
        std::printf(
            "  --jobs %s: peak %6.1f MiB; pages 1-200 %6.1f MiB, 801-1000 %6.1f MiB; "
            "ratio last/first %.3f (goal: no growth, <= 1.10) %s; %.1f pages/s\n",
            jobs, MiB(run.peakPssKb), MiB(first), MiB(last),
            first ? static_cast<double>(last) / static_cast<double>(first) : 0.0,
            Verdict(first && last * 10 <= first * 11),
            static_cast<double>(run.lines.size()) /
                std::chrono::duration<double>(run.end - run.start).count());
        std::printf("    peak per hundred pages (MiB):");
        for (long kb : run.peakByHundred) std::printf(" %.0f", MiB(kb));
        std::printf("\n");
    }
    return 0;
}

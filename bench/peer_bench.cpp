// tessvarn-links resolve beside its peer, puppeteer-core driving Debian's headless Chromium,
// on the same 200 share pages served on 127.0.0.1 by this program. Each page: about 150 links,
// two frames of 20 links each, a few KB of script that adds the file list and the download
// link after DOMContentLoaded. Both sides load each page until its load event and read all
// the links of its top document; each side's answers are checked page by page.
//   resolve   `tessvarn-links resolve --jobs N`, N = 1 and 4;
//   peer      bench/peer_puppeteer.mjs: one Chromium, N pages at a time.
// For each: pages per second from the program's start to its end, and the peak PSS of its
// whole process tree (smaps_rollup, sampled every 50 ms); then the ratios (goals: at jobs 4
// at least 2x the pages per second at no more than 0.4x the peak memory; at jobs 1 at least
// 1.5x the pages per second).
//
// Needs no display (resolve starts its own X server; Chromium runs headless). Chromium comes
// from bench/packages.txt (installed with apt-get when missing and this runs as root),
// puppeteer-core from the npm registry into ~/.cache/tessvarn-bench (when missing).
//
//   build/bench/peer_bench [--runs N] [--tool PATH]   (another build's tessvarn-links)
//   build/bench/peer_bench --serve     (only the pages, until killed)

#include <httplib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "processes.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

std::string g_tool = TESSVARN_LINKS_PATH;
const std::string kPeerScript = TESSVARN_PEER_SCRIPT;
const std::string kPackages = TESSVARN_BENCH_PACKAGES;
constexpr const char* kChromium = "/usr/bin/chromium";
// The newest puppeteer-core that runs on Debian 12's Node 20 and drives Debian's Chromium.
constexpr const char* kPuppeteer = "puppeteer-core@24.43.1";
constexpr int kPages = 200;
// The text of the download link: the rule of the share site the pages stand for ("baidu").
constexpr const char* kLinkText = "下载";

// Share page `n`: about 150 links in a navigation, a file area and a footer, some text and
// style, two frames, and a script that builds the file list and its download link once the
// document is parsed (so the link is there only for a reader that waits for the load).
std::string SharePage(int n) {
    std::string html =
        "<!doctype html><html><head><meta charset=utf-8><title>分享文件 " + std::to_string(n) +
        "</title><style>body{font:14px sans-serif;margin:0}.nav a{margin:0 6px}"
        ".files li{padding:2px}.file{border:1px solid #ddd;padding:8px}"
        "iframe{width:300px;height:120px}footer{color:#666}</style></head><body><div class=nav>";
    for (int k = 0; k < 120; ++k) {
        html += "<a href=\"/nav/" + std::to_string(k) + "\">栏目 " + std::to_string(k) + "</a>";
        if (k % 10 == 9)
            html += "</div><p>" + std::string(80 + (n + k) % 60, 'x') + "</p><div class=nav>";
    }
    html += "</div><div class=file><h2>file-" + std::to_string(n) +
            ".zip</h2><ul class=files id=files></ul><p id=action></p>";
    for (int f = 0; f < 2; ++f)
        html +=
            "<iframe src=\"/frame/" + std::to_string(n) + "/" + std::to_string(f) + "\"></iframe>";
    html += "</div><footer>";
    for (int k = 0; k < 10; ++k)
        html += "<a href=\"/about/" + std::to_string(k) + "\">关于 " + std::to_string(k) + "</a> ";
    // The file list as the site's script has it: some entries and the code that lays them out.
    html += "</footer><script>\nvar shareData = {id: " + std::to_string(n) + ", files: [";
    for (int k = 0; k < 20; ++k)
        html += "{name: \"part-" + std::to_string(k) +
                ".rar\", size: " + std::to_string(1000 + k * 37 + n) + ", md5: \"" +
                std::string(32, static_cast<char>('a' + k % 6)) + "\"},";
    html += R"JS(]};
function formatSize(bytes) {
  var units = ["B", "KB", "MB", "GB"], i = 0;
  while (bytes >= 1024 && i < units.length - 1) { bytes /= 1024; ++i; }
  return bytes.toFixed(1) + " " + units[i];
}
function buildList(data) {
  var list = document.getElementById("files");
  data.files.slice(0, 12).forEach(function (file, index) {
    var item = document.createElement("li");
    var link = document.createElement("a");
    link.href = "/preview/" + data.id + "/" + index;
    link.textContent = file.name + " (" + formatSize(file.size) + ")";
    item.appendChild(link);
    list.appendChild(item);
  });
}
function buildAction(data) {
  var token = 0;
  for (var i = 0; i < data.files.length; ++i) token = (token * 31 + data.files[i].size) % 1000003;
  var link = document.createElement("a");
  link.href = "/f/" + data.id + ".zip";
  link.setAttribute("data-token", String(token));
  link.textContent = "下载";
  document.getElementById("action").appendChild(link);
}
document.addEventListener("DOMContentLoaded", function () {
  buildList(shareData);
  buildAction(shareData);
});
</script></body></html>)JS";
    return html;
}

std::string FramePage(int n, int f) {
    std::string html = "<!doctype html><meta charset=utf-8><body>";
    for (int k = 0; k < 20; ++k)
        html += "<a href=\"/ad/" + std::to_string(n) + "/" + std::to_string(f * 20 + k) +
                "\">推荐 " + std::to_string(k) + "</a> ";
    return html + "</body>";
}

class Site {
  public:
    Site() {
        // Both sides keep connections alive between loads: a thread for each, so that no
        // request waits for a connection that is kept open to end.
        m_server.new_task_queue = [] { return new httplib::ThreadPool(64); };
        // As web servers have it: a response's headers and body, written one after the
        // other, go out at once, not the body held back for the headers' acknowledgement
        // (which the client delays) on a connection kept alive.
        m_server.set_tcp_nodelay(true);
        m_server.Get(R"(/baidu/s/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
            res.set_content(SharePage(std::stoi(req.matches[1])), "text/html; charset=utf-8");
        });
        m_server.Get(
            R"(/frame/(\d+)/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
                res.set_content(FramePage(std::stoi(req.matches[1]), std::stoi(req.matches[2])),
                                "text/html; charset=utf-8");
            });
        m_server.Get(R"(/favicon\.ico)",
                     [](const httplib::Request&, httplib::Response& res) { res.status = 404; });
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

  private:
    httplib::Server m_server;
    std::thread m_thread;
    int m_port = 0;
};

struct Run {
    double seconds = 0;
    long peakPssKb = 0;
    std::vector<std::string> lines;
    bool exited = false;
};

// Runs `argv` with `input` on its standard input, reading its standard output to its end,
// sampling the PSS of its whole process tree meanwhile.
Run RunProgram(const std::vector<std::string>& args, const std::string& input) {
    char inName[] = "/tmp/peer-bench-XXXXXX";
    const int inFd = mkstemp(inName);
    if (inFd < 0 || write(inFd, input.data(), input.size()) != static_cast<ssize_t>(input.size()))
        std::abort();
    lseek(inFd, 0, SEEK_SET);
    unlink(inName);
    int out[2];
    if (pipe(out) != 0) std::abort();
    std::vector<char*> argv;
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);

    Run run;
    const auto start = Clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(inFd, 0);
        dup2(out[1], 1);
        close(out[0]);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    close(inFd);
    close(out[1]);
    std::atomic<bool> done{false};
    std::atomic<long> peak{0};
    std::thread sampler([&] {
        while (!done) {
            peak = std::max(peak.load(), tessvarn_test::TreeKb(pid, "Pss:"));
            std::this_thread::sleep_for(50ms);
        }
    });
    std::string buffer;
    char chunk[65536];
    for (ssize_t got; (got = read(out[0], chunk, sizeof chunk)) > 0;)
        buffer.append(chunk, static_cast<std::size_t>(got));
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    done = true;
    sampler.join();
    run.peakPssKb = peak;
    run.exited = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    for (std::size_t at = 0, end; (end = buffer.find('\n', at)) != std::string::npos; at = end + 1)
        run.lines.push_back(buffer.substr(at, end - at));
    return run;
}

std::string CacheFolder() {
    const char* home = std::getenv("HOME");
    return std::string(home && *home ? home : "/tmp") + "/.cache/tessvarn-bench";
}

// Chromium and puppeteer-core, installed when missing; false (having said why) when they
// cannot be.
bool PeerReady() {
    if (access(kChromium, X_OK) != 0) {
        if (geteuid() != 0) {
            std::fprintf(stderr, "peer_bench needs %s: apt-get install the packages of %s\n",
                         kChromium, kPackages.c_str());
            return false;
        }
        const std::string install = "apt-get install -y $(grep -v '^#' '" + kPackages + "') >&2";
        if (std::system(install.c_str()) != 0 || access(kChromium, X_OK) != 0) return false;
    }
    const std::string folder = CacheFolder();
    if (!std::filesystem::exists(folder + "/node_modules/puppeteer-core/package.json")) {
        std::filesystem::create_directories(folder);
        const std::string install =
            "npm install --no-audit --no-fund --prefix '" + folder + "' " + kPuppeteer + " >&2";
        if (std::system(install.c_str()) != 0) return false;
    }
    return true;
}

double MiB(long kb) { return static_cast<double>(kb) / 1024.0; }

struct Side {
    double pagesPerSecond = 0;
    double peakMiB = 0;
    int right = 0;
};

Side Measure(const std::vector<std::string>& args, const std::string& input,
             const std::vector<std::string>& expected) {
    const Run run = RunProgram(args, input);
    Side side;
    side.pagesPerSecond = static_cast<double>(expected.size()) / run.seconds;
    side.peakMiB = MiB(run.peakPssKb);
    for (std::size_t i = 0; i < expected.size() && i < run.lines.size(); ++i)
        side.right += run.lines[i] == expected[i];
    if (!run.exited) std::printf("  (%s did not exit with status 0)\n", args[0].c_str());
    return side;
}

const char* Verdict(bool met) { return met ? "met" : "NOT MET"; }

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    int runs = 3;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--runs") == 0) {
            runs = std::max(1, std::atoi(argv[i + 1]));
        } else if (std::strcmp(argv[i], "--tool") == 0) {
            g_tool = argv[i + 1];
        }
    Site site;
    // Only the pages, for a look at either side by hand (perf, strace): their addresses are
    // BASE/baidu/s/N.
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--serve") == 0) {
            std::printf("serving %s\n", site.Url("").c_str());
            for (;;) pause();
        }
    if (!PeerReady()) return 1;
    const std::string folder = CacheFolder();

    auto input = [&](const std::string& tag, int count) {
        std::string lines;
        for (int i = 0; i < count; ++i)
            lines += site.Url("/baidu/s/" + std::to_string(i) + "?r=" + tag) + "\n";
        return lines;
    };
    std::vector<std::string> expected;
    for (int i = 0; i < kPages; ++i)
        expected.push_back(site.Url("/f/" + std::to_string(i) + ".zip"));
    auto resolveArgs = [](int jobs) {
        return std::vector<std::string>{g_tool, "resolve", "--jobs", std::to_string(jobs)};
    };
    auto peerArgs = [&](int jobs) {
        return std::vector<std::string>{"node",    kPeerScript,          folder,
                                        kChromium, std::to_string(jobs), kLinkText};
    };

    // A warm-up of each, so neither pays for the first loading of the system's libraries.
    Measure(resolveArgs(4), input("warm", 8), {expected.begin(), expected.begin() + 8});
    Measure(peerArgs(4), input("warm", 8), {expected.begin(), expected.begin() + 8});

    std::printf(
        "%d share pages (about 150 links, two frames, links added by script), each "
        "side from its start to its end\n",
        kPages);
    std::printf("%-4s %-5s %13s %10s %13s %10s %8s %8s %s\n", "run", "jobs", "resolve p/s", "MiB",
                "peer p/s", "MiB", "speed", "memory", "right answers");
    std::vector<double> speed[2], memory[2];
    for (int round = 0; round < runs; ++round) {
        for (int j = 0; j < 2; ++j) {
            const int jobs = j == 0 ? 1 : 4;
            const std::string tag = std::to_string(round) + "-" + std::to_string(jobs);
            const Side ours = Measure(resolveArgs(jobs), input(tag + "-ours", kPages), expected);
            const Side peer = Measure(peerArgs(jobs), input(tag + "-peer", kPages), expected);
            speed[j].push_back(ours.pagesPerSecond / peer.pagesPerSecond);
            memory[j].push_back(ours.peakMiB / peer.peakMiB);
            std::printf("%-4d %-5d %13.1f %10.1f %13.1f %10.1f %7.2fx %7.2fx %d/%d, %d/%d\n",
                        round + 1, jobs, ours.pagesPerSecond, ours.peakMiB, peer.pagesPerSecond,
                        peer.peakMiB, speed[j].back(), memory[j].back(), ours.right, kPages,
                        peer.right, kPages);
        }
    }
    const double speed1 = Median(speed[0]), speed4 = Median(speed[1]);
    const double memory1 = Median(memory[0]), memory4 = Median(memory[1]);
    std::printf("median of %d: jobs 1 speed %.2fx (goal >= 1.5) %s, memory %.2fx\n", runs, speed1,
                Verdict(speed1 >= 1.5), memory1);
    std::printf(
        "median of %d: jobs 4 speed %.2fx (goal >= 2.0) %s, memory %.2fx (goal <= 0.40) "
        "%s\n",
        runs, speed4, Verdict(speed4 >= 2.0), memory4, Verdict(memory4 <= 0.4));
    return 0;
}

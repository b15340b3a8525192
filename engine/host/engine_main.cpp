// tessvarn-engine: the browser engine in a process of its own. The window and resolve start it
// and drive it over a socket (engine/protocol/); it hosts the engine module's views on
// a GTK main loop, on an X display of its own that nothing of the person's desktop shares, so
// that whatever the engine does (WebKit ends the process that holds its web context when a
// page process fails to start) ends at most this process, never the program that drives it.
// It ends when that program closes its end, goes away or asks it to with a signal, and takes
// the engine's processes and its display with it.
#include <dirent.h>
#include <fcntl.h>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <charconv>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <type_traits>
#include <variant>
#include <vector>

#include "encoding/text_conversion.h"
#include "engine/host/engine_environment.h"
#include "engine/host/module_browser.h"
#include "engine/host/private_display.h"
#include "engine/host/sandbox_check.h"
#include "engine/module/webkit_module_abi.h"
#include "engine/module_loader.h"
#include "engine/protocol/codec.h"
#include "engine/protocol/line_channel.h"
#include "engine/protocol/protocol.h"

namespace {

namespace protocol = engine::protocol;
namespace ops = protocol::ops;
namespace events = protocol::events;

// How long the process may take to end once it has been told to: the engine's processes are
// ended first, then the display; past this it ends at once, and the rest ends with it (the
// engine's processes when their connection to this one closes, the display by the kernel's
// word, see PrivateDisplay).
constexpr unsigned kEndWithinSeconds = 1;

std::string Utf8(std::u16string_view text) {
    std::string utf8;
    encoding::AppendUtf8(text, utf8);
    return utf8;
}

// `event`'s line with its line break, for a write of its own.
std::string Line(const protocol::Event& event) { return protocol::Encode(event) + "\n"; }

class Host;
[[noreturn]] void EndNow(int status = 0);

// One view of the engine, laid out in a window that is never shown on any screen, with what
// it tells passed on over the channel.
class View : private resolve::BrowserEvents {
  public:
    View(Host& host, std::uint64_t id, std::unique_ptr<engine::ModuleBrowser> browser, int width,
         int height);
    ~View() override;
    View(const View&) = delete;
    View& operator=(const View&) = delete;

    engine::ModuleBrowser& Browser() { return *m_browser; }
    void RequestLinks(std::uint64_t request, resolve::SiteRule::Test test, std::u16string value);

  private:
    void Tell(const protocol::Event& event);
    void LoadCommitted() override { Tell(events::Committed{m_id}); }
    void DocumentComplete() override { Tell(events::Complete{m_id}); }
    void LoadFailed() override { Tell(events::Failed{m_id, m_browser->LoadError()}); }
    void LinksArrived(std::uint64_t request, std::span<const resolve::Link> links) override;
    void LinksUnreadable(std::uint64_t request) override;
    void ResponsivenessChanged(bool responsive) override {
        Tell(events::Responsive{m_id, responsive});
    }
    void PageEnded() override { Tell(events::PageEnded{m_id}); }
    void EngineEnded(const std::string&) override {}
    void SessionArrived(std::uint64_t request, const resolve::PageSession& session) override {
        Tell(events::Session{m_id, request, session.documentAddress, session.userAgent,
                             session.cookie, session.documentAddressTooLong,
                             session.cookieTooLong});
    }

    Host& m_host;
    std::uint64_t m_id;
    std::unique_ptr<engine::ModuleBrowser> m_browser;
    GtkWidget* m_holder = nullptr;
    // The rules asked with (only their test and value), kept until their answer has come.
    struct KeptRule {
        std::u16string value;
        resolve::SiteRule rule;
    };
    std::map<std::uint64_t, std::unique_ptr<KeptRule>> m_rules;
};

class Host {
  public:
    Host(int fd, const TessvarnWebKitApi& api)
        : m_api(api),
          m_channel(fd, [this](std::string_view line) { Take(line); }, [] { Quit(); }) {}

    /// A message longer than the channel takes would leave whatever waits for it waiting for
    /// good: the process ends instead, having said why, and its program takes its pages again
    /// on a fresh one. (The messages are held within the limit where they are made.)
    void Send(const protocol::Event& event) {
        if (m_channel.Send(protocol::Encode(event))) return;
        static_cast<void>(m_channel.Send(protocol::Encode(
            events::Fatal{"it had a message longer than " +
                              std::to_string(protocol::kMaxLineBytes >> 20) + " MiB to send",
                          protocol::EndKind::kNone, ""})));
        Quit();
    }

    static void Quit() {
        // Whatever ending takes, it takes no longer than this.
        alarm(kEndWithinSeconds);
        EndNow();
    }

  private:
    // A line that is no op of this protocol (not JSON, an unknown op, a field missing or of
    // another type) is passed over, as is an op for a view that is not open.
    void Take(std::string_view line) {
        const protocol::Decoded<protocol::Op> decoded = protocol::DecodeOp(line);
        const auto* op = std::get_if<protocol::Op>(&decoded);
        if (!op) return;
        std::visit([this](const auto& message) { Take(message); }, *op);
    }

    void Take(const ops::Ping& ping) { Send(events::Pong{ping.n}); }

    void Take(const ops::Open& open) {
        std::unique_ptr<engine::ModuleBrowser> browser = engine::ModuleBrowser::Create(m_api);
        if (!browser) {
            Send(events::Failed{open.view, "the browser engine could not make a view"});
            return;
        }
        m_views[open.view] =
            std::make_unique<View>(*this, open.view, std::move(browser), open.width, open.height);
    }

    void Take(const ops::Close& close) { m_views.erase(close.view); }

    // The ops for a view that is open.
    template <typename Message>
    void Take(const Message& message) {
        const auto found = m_views.find(message.view);
        if (found == m_views.end()) return;
        View& view = *found->second;
        if constexpr (std::is_same_v<Message, ops::Prepare>) {
            view.Browser().Prepare();
        } else if constexpr (std::is_same_v<Message, ops::Navigate>) {
            std::u16string address;
            std::u16string code;
            if (!encoding::Utf8ToUtf16(message.shareCode, code)) code.clear();
            view.Browser().SetShareCode(code);
            if (!encoding::Utf8ToUtf16(message.address, address) ||
                !view.Browser().Navigate(address))
                Send(events::Failed{message.view, "the browser refused the address"});
        } else if constexpr (std::is_same_v<Message, ops::Links>) {
            std::u16string value;
            encoding::Utf8ToUtf16(message.value, value);
            view.RequestLinks(message.request,
                              message.test == protocol::LinkTest::kHrefContains
                                  ? resolve::SiteRule::Test::kHrefContains
                                  : resolve::SiteRule::Test::kTextEquals,
                              std::move(value));
        } else if constexpr (std::is_same_v<Message, ops::Session>) {
            std::u16string address;
            encoding::Utf8ToUtf16(message.address, address);
            view.Browser().RequestSession(message.request, address);
        } else if constexpr (std::is_same_v<Message, ops::EndPage>) {
            view.Browser().EndPage();
        } else {
            static_assert(std::is_same_v<Message, ops::Park>, "an op that is not taken");
            view.Browser().Park();
        }
    }

    const TessvarnWebKitApi& m_api;
    std::map<std::uint64_t, std::unique_ptr<View>> m_views;
    engine::LineChannel m_channel;
};

View::View(Host& host, std::uint64_t id, std::unique_ptr<engine::ModuleBrowser> browser, int width,
           int height)
    : m_host(host), m_id(id), m_browser(std::move(browser)) {
    m_holder = gtk_offscreen_window_new();
    gtk_window_set_default_size(GTK_WINDOW(m_holder), width > 0 ? width : 1024,
                                height > 0 ? height : 768);
    gtk_container_add(GTK_CONTAINER(m_holder), static_cast<GtkWidget*>(m_browser->Widget()));
    gtk_widget_show_all(m_holder);
    m_browser->SetEvents(this);
}

View::~View() {
    m_browser->SetEvents(nullptr);
    m_browser.reset();
    if (m_holder) gtk_widget_destroy(m_holder);
}

void View::Tell(const protocol::Event& event) { m_host.Send(event); }

void View::RequestLinks(std::uint64_t request, resolve::SiteRule::Test test, std::u16string value) {
    auto kept = std::make_unique<KeptRule>();
    kept->value = std::move(value);
    // Only the test and its value are read of the rule; the fragment plays no part here.
    kept->rule = {u"", test, kept->value};
    const resolve::SiteRule& rule = kept->rule;
    m_rules[request] = std::move(kept);
    m_browser->RequestLinks(request, rule);
}

void View::LinksArrived(std::uint64_t request, std::span<const resolve::Link> links) {
    // The links go in one line of the channel's: when they are too many for it, the last of
    // them that fit, which are the ones the pick takes (the last qualifying link), each pair
    // whole. What a string takes in the line is what it takes written as JSON, with its comma.
    constexpr std::size_t kRoomForTheRest = 256;  // the event's other fields
    std::size_t first = links.size();
    std::size_t size = kRoomForTheRest;
    for (; first > 0; --first) {
        const resolve::Link& link = links[first - 1];
        const std::size_t pair = protocol::EncodedTextBytes(Utf8(link.text)) +
                                 protocol::EncodedTextBytes(Utf8(link.href)) + 2;
        if (size + pair > protocol::kMaxLineBytes) break;
        size += pair;
    }
    events::Links arrived{m_id, request, true, {}};
    arrived.links.reserve(links.size() - first);
    for (const resolve::Link& link : links.subspan(first))
        arrived.links.push_back({Utf8(link.text), Utf8(link.href)});
    Tell(std::move(arrived));
    m_rules.erase(request);
}

void View::LinksUnreadable(std::uint64_t request) {
    Tell(events::Links{m_id, request, false, {}});
    m_rules.erase(request);
}

// The engine's own warnings (a driver's notes, a missing bus) go nowhere, unless
// G_MESSAGES_DEBUG asks for them.
void QuietenTheEngine() {
    const char* debug = std::getenv("G_MESSAGES_DEBUG");
    if (debug && *debug) return;
    const int devnull = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (devnull < 0) return;
    dup2(devnull, STDIN_FILENO);
    dup2(devnull, STDOUT_FILENO);
    dup2(devnull, STDERR_FILENO);
    close(devnull);
}

// The channel's descriptor, for the display's loss and a crash: their handlers may only
// write and end.
int g_channelFd = -1;
engine::PrivateDisplay* g_display = nullptr;

// Running out of file descriptors (RLIMIT_NOFILE) ends the process in a crash of WebKit's or
// GLib's (an assertion when a page process cannot be spawned, a socket that cannot be made),
// which its signal alone would tell the program as any crash. A crash signal that comes with
// the descriptors all but used up is told as what it is, on the channel, before the signal
// takes its course (with the handler that was there before, the sanitizers' among them).
namespace crash {

// Descriptors that the failed call may have left free, with what its failure closed again
// (a few are, as seen).
constexpr long kSpare = 12;
constexpr int kSignals[] = {SIGABRT, SIGTRAP, SIGSEGV, SIGBUS, SIGILL};

// /proc/self/fd, opened at the start: counting needs no descriptor when none is left.
int g_descriptorFolder = -1;
// The fatal line, made at the start: the handler allocates nothing.
std::string* g_line = nullptr;
struct sigaction g_before[std::size(kSignals)];

// The descriptors open now; -1 when they cannot be counted. Async-signal-safe.
long OpenDescriptors() {
    if (g_descriptorFolder < 0 || lseek(g_descriptorFolder, 0, SEEK_SET) < 0) return -1;
    long count = 0;
    alignas(dirent64) char buffer[4096];
    for (;;) {
        const ssize_t got = getdents64(g_descriptorFolder, buffer, sizeof buffer);
        if (got < 0) return -1;
        if (got == 0) return count;
        for (ssize_t at = 0; at < got;) {
            const auto* entry = reinterpret_cast<const dirent64*>(buffer + at);
            if (entry->d_name[0] != '.') ++count;
            at += entry->d_reclen;
        }
    }
}

void OnCrash(int signal, siginfo_t* info, void*) {
    static volatile sig_atomic_t told = 0;
    rlimit limit = {};
    if (!told && g_channelFd >= 0 && g_line && getrlimit(RLIMIT_NOFILE, &limit) == 0 &&
        limit.rlim_cur != RLIM_INFINITY) {
        const long open = OpenDescriptors();
        if (open >= 0 && static_cast<rlim_t>(open + kSpare) >= limit.rlim_cur) {
            told = 1;
            fcntl(g_channelFd, F_SETFL, fcntl(g_channelFd, F_GETFL) & ~O_NONBLOCK);
            [[maybe_unused]] const ssize_t written =
                write(g_channelFd, g_line->data(), g_line->size());
        }
    }
    for (std::size_t i = 0; i < std::size(kSignals); ++i)
        if (kSignals[i] == signal) sigaction(signal, &g_before[i], nullptr);
    // A fault the processor raised comes again as the handler returns, to the handler before;
    // a signal sent (abort(), a breakpoint's trap) is sent again.
    const bool fault = signal != SIGABRT && signal != SIGTRAP && info && info->si_code > 0;
    if (!fault) raise(signal);
}

void Watch() {
    g_descriptorFolder = open("/proc/self/fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    g_line = new std::string(Line(events::Fatal{"its file descriptors ran out (EMFILE)",
                                                protocol::EndKind::kDescriptors, ""}));
    struct sigaction action = {};
    action.sa_sigaction = OnCrash;
    action.sa_flags = SA_SIGINFO | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; i < std::size(kSignals); ++i)
        sigaction(kSignals[i], &action, &g_before[i]);
}

}  // namespace crash

[[noreturn]] void OnDisplayLost(const std::string& name) {
    const std::string line = Line(
        events::Fatal{"its display " + name + " went away", protocol::EndKind::kDisplayLost, name});
    if (g_channelFd >= 0) {
        const int flags = fcntl(g_channelFd, F_GETFL);
        fcntl(g_channelFd, F_SETFL, flags & ~O_NONBLOCK);
        [[maybe_unused]] const ssize_t written = write(g_channelFd, line.data(), line.size());
    }
    EndNow(3);
}

// This process's descendants, children first, the sweeper left out (it removes what a killed
// run leaves, and ends by itself once this process has gone).
void AddDescendants(pid_t pid, std::vector<pid_t>& found) {
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR* dir = opendir(tasks.c_str());
    if (!dir) return;
    std::vector<pid_t> children;
    while (dirent* entry = readdir(dir)) {
        if (entry->d_name[0] == '.') continue;
        std::ifstream list(tasks + "/" + entry->d_name + "/children");
        for (pid_t child = 0; list >> child;) children.push_back(child);
    }
    closedir(dir);
    for (pid_t child : children) {
        std::ifstream comm("/proc/" + std::to_string(child) + "/comm");
        std::string name;
        std::getline(comm, name);
        if (name == "tessvarn-sweep") continue;
        found.push_back(child);
        AddDescendants(child, found);
    }
}

// The end, however it comes (the program's end of the socket closed, the program gone, a
// signal, the display gone): nothing of the engine is needed any more, so it is not taken down
// piece by piece: its processes and the display are ended at once, the folder removed, and the
// process exits with `status`.
[[noreturn]] void EndNow(int status) {
    std::vector<pid_t> processes;
    AddDescendants(getpid(), processes);
    for (pid_t pid : processes) kill(pid, SIGKILL);
    for (pid_t pid : processes) waitpid(pid, nullptr, WNOHANG);
    if (g_display) g_display->End();
    engine::EngineEnvironment::End();
    _exit(status);
}

gboolean OnSignal(gpointer) {
    Host::Quit();
    return G_SOURCE_CONTINUE;
}

}  // namespace

int main(int argc, char** argv) {
    int fd = -1;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], protocol::kChannelOption) == 0) {
            const std::string_view value = argv[i + 1];
            std::from_chars(value.data(), value.data() + value.size(), fd);
        }
    if (fd < 0 || fcntl(fd, F_GETFD) < 0) return 2;
    // Nothing the engine starts holds the program's channel: the program's end of it sees the
    // engine gone the moment the engine is, not once its X server and sandbox have gone too.
    fcntl(fd, F_SETFD, FD_CLOEXEC);
    // Ends with the program that started it, however that ends.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() == 1) return 0;
    signal(SIGPIPE, SIG_IGN);
    QuietenTheEngine();
    g_channelFd = fd;
    crash::Watch();
    // A folder of the process's own for everything the engine, GTK and the sandbox keep (none
    // of it in the person's home or runtime folder), no session or accessibility bus, no
    // sound server. Set before any other thread runs.
    if (!engine::EngineEnvironment::SetUp()) {
        const std::string line = Line(events::Hello{
            protocol::kVersion,
            "cannot make a private folder for it: " + engine::EngineEnvironment::Error(),
            protocol::ProblemKind::kDisplay});
        [[maybe_unused]] const ssize_t written = write(fd, line.data(), line.size());
        return 1;
    }
    // Nor does GTK need OpenGL (the engine draws its hidden views in software and sets up its
    // own OpenGL where it must): without it, opening the display loads no OpenGL driver.
    setenv("GDK_GL", "disable", 0);
    unsetenv("WAYLAND_DISPLAY");

    // The module opens, the sandbox is tried and the display starts, all at once. (GTK takes
    // the display once the module has opened: its libraries' constructors and GTK's own start
    // must not run at the same time.)
    engine::StartSandboxCheck();
    std::thread opening([] { engine::OpenModule(); });
    engine::PrivateDisplay display;
    const bool displayStarted = display.Start(engine::EngineEnvironment::Folder());
    opening.join();
    bool gtkStarted = false;
    if (displayStarted) {
        display.Use();
        gtkStarted = gtk_init_check(nullptr, nullptr);
    }

    auto hello = [fd, &display](const std::string& problem, protocol::ProblemKind kind) {
        const std::string line = Line(events::Hello{protocol::kVersion, problem, kind});
        [[maybe_unused]] const ssize_t written = write(fd, line.data(), line.size());
        display.End();
        engine::EngineEnvironment::End();
    };
    const engine::OpenedModule& module = engine::OpenModule();
    if (!module.api) {
        hello(module.problem, protocol::ProblemKind::kModule);
        return 1;
    }
    if (const std::string& problem = engine::SandboxProblem(); !problem.empty()) {
        hello(problem, protocol::ProblemKind::kSandbox);
        return 1;
    }
    if (!displayStarted) {
        if (display.Missing())
            hello("there is no Xvfb to start a display of its own", protocol::ProblemKind::kNoXvfb);
        else
            hello(display.Error(), protocol::ProblemKind::kDisplay);
        return 1;
    }
    if (!gtkStarted) {
        hello("cannot open its display " + display.Name(), protocol::ProblemKind::kDisplay);
        return 1;
    }
    g_display = &display;
    display.Watch(OnDisplayLost);

    // Runs until its end comes, which ends the process (EndNow).
    Host host(fd, *module.api);
    host.Send(events::Hello{});
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) g_unix_signal_add(signal, OnSignal, nullptr);
    g_main_loop_run(g_main_loop_new(nullptr, FALSE));
    EndNow();
}

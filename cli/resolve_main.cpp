// tessvarn-resolve: `tessvarn-links resolve`, which tessvarn-links runs in its own place (exec)
// so that the converter itself never loads a browser or GTK. Resolves share pages into their
// direct download addresses as the window does, many pages at once in one engine, on a GLib
// main loop: a view of the engine module per job, each with the share workflow of the window,
// results written in input order as soon as they and every line before are known.
#include <fcntl.h>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "cli/arguments.h"
#include "cli/glib_timer.h"
#include "cli/line_io.h"
#include "encoding/text_conversion.h"
#include "engine/engine_environment.h"
#include "engine/module_browser.h"
#include "engine/module_loader.h"
#include "engine/private_display.h"
#include "engine/sandbox_check.h"
#include "engine/webkit_module_abi.h"
#include "i18n/messages.h"
#include "resolve/share_workflow.h"
#include "resolve/site_rules.h"

namespace {

using links::ArgumentScanner;

constexpr std::string_view kProgram = "tessvarn-links";

// The longest input line taken as an address: far beyond any real one (web servers refuse
// addresses beyond 8 or 16 KiB).
constexpr std::size_t kMaxLine = 64 << 10;
// Lines read ahead of the oldest one not written yet. Bounds the memory that input ahead of
// the engine takes (at most this many lines of kMaxLine), whatever the list's length.
constexpr std::size_t kReadAhead = 256;
// A view's page process serves this many pages, then the view is made afresh, with a fresh
// process: whatever a long run of pages leaves behind in a process (its script heap, caches
// and fragments) goes with it, so the tree's memory does not grow with the number of pages.
// The fresh view is made when the last of those pages is taken, so that its process starts
// while that page loads and the next page does not wait for it.
constexpr int kPagesPerProcess = 50;
constexpr int kMaxJobs = 64;

constexpr std::string_view kUsage =
    "Usage: tessvarn-links resolve [--json] [--jobs N] [--timeout SECONDS] [ADDRESS ...]";

struct Options {
    bool json = false;
    int jobs = 4;
    double timeoutSeconds = 30;
    std::vector<std::string> operands;
    bool fromArguments = false;
};

// Where the program's own messages go: standard error as it was given. The engine's libraries
// and processes write their warnings to standard error too (a missing accessibility bus, a
// driver's notes), which a script reading the messages must not get; they go to /dev/null
// instead, unless G_MESSAGES_DEBUG asks for them.
int g_messages = STDERR_FILENO;

void Say(std::string_view message) {
    std::string line(kProgram);
    line.append(": ").append(message).append("\n");
    links::WriteAll(g_messages, line);
}

void QuietenTheEngine() {
    const char* debug = std::getenv("G_MESSAGES_DEBUG");
    if (debug && *debug) return;
    const int messages = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    const int devnull = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (messages < 0 || devnull < 0 || dup2(devnull, STDERR_FILENO) < 0) {
        if (messages >= 0) close(messages);
        if (devnull >= 0) close(devnull);
        return;
    }
    close(devnull);
    g_messages = messages;
}

int UsageError(std::string_view message) {
    std::string text(message);
    text.append("\n").append(kUsage).append("\n").append(
        i18n::Format(_("Try '%s --help' for more information."), std::string(kProgram).c_str()));
    Say(text);
    return 2;
}

// "30", "2.5": the deadline as the user wrote it, without trailing zeros.
std::string SecondsText(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", seconds);
    return text;
}

std::optional<int> ParseArguments(int argc, char** argv, Options& options) {
    const std::vector<std::string_view> words(argv + 1, argv + argc);
    ArgumentScanner scanner(words);
    while (const std::optional<ArgumentScanner::Option> option = scanner.NextOption()) {
        const std::string_view name = option->name;
        if (name == "--json" && !option->value) {
            options.json = true;
            continue;
        }
        if (name != "--jobs" && name != "--timeout")
            return UsageError(
                i18n::Format(_("unknown option '%s' for resolve"), std::string(name).c_str()));
        const std::optional<std::string_view> given = scanner.Value(*option);
        if (!given)
            return UsageError(
                i18n::Format(_("option '%s' needs a value"), std::string(name).c_str()));
        const std::string_view value = *given;
        if (name == "--jobs") {
            int jobs = 0;
            const auto [end, error] =
                std::from_chars(value.data(), value.data() + value.size(), jobs);
            if (error != std::errc() || end != value.data() + value.size() || jobs < 1 ||
                jobs > kMaxJobs) {
                return UsageError(
                    i18n::Format(_("--jobs takes a whole number from 1 to %1$d, not '%2$s'"),
                                 kMaxJobs, std::string(value).c_str()));
            }
            options.jobs = jobs;
        } else {
            const std::string text(value);
            char* end = nullptr;
            const double seconds = std::strtod(text.c_str(), &end);
            if (text.empty() || end != text.c_str() + text.size() || !std::isfinite(seconds) ||
                seconds <= 0 || seconds > 86400) {
                return UsageError(i18n::Format(
                    _("--timeout takes seconds above 0, up to 86400, not '%s'"), text.c_str()));
            }
            options.timeoutSeconds = seconds;
        }
    }
    options.operands.assign(scanner.Operands().begin(), scanner.Operands().end());
    options.fromArguments = !options.operands.empty();
    return std::nullopt;
}

// One input line, from its reading until its result has been written.
struct Entry {
    enum class Status { Pending, Running, Resolved, NoRule, NoLink, LoadFailed, TimedOut };
    std::string where;  // "line 3", "argument 2"
    std::string page;   // the line, white space around it dropped
    std::u16string address;
    const resolve::SiteRule* rule = nullptr;
    Status status = Status::Pending;
    std::string result;  // the direct address, when resolved
    std::string error;   // why it failed, in the engine's words or the program's
};

const char* JsonStatus(Entry::Status status) {
    switch (status) {
        case Entry::Status::Resolved:
            return "resolved";
        case Entry::Status::NoRule:
            return "no-rule";
        case Entry::Status::NoLink:
            return "no-link";
        case Entry::Status::TimedOut:
            return "timed-out";
        default:
            return "load-failed";
    }
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i]) return false;
    }
    return true;
}

std::string_view TrimSpace(std::string_view text) {
    const std::string_view space = " \t\r\n\f\v";
    const std::size_t first = text.find_first_not_of(space);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(space) - first + 1);
}

std::string Utf8(std::u16string_view text) {
    std::string utf8;
    encoding::AppendUtf8(text, utf8);
    return utf8;
}

// Reads standard input on a thread of its own (a read may wait for ever, as with tail -f) and
// hands each line to the main loop, never more than kReadAhead ahead of what is written.
class InputThread {
  public:
    struct Line {
        enum class Kind { Text, TooLong, End, Failed } kind;
        std::string text;
    };

    void Start() {
        std::thread([this] { Run(); }).detach();
    }

    /// Takes what has arrived; called on the main loop.
    std::vector<Line> Take() {
        std::lock_guard lock(m_mutex);
        m_wakeScheduled = false;
        std::vector<Line> lines(std::make_move_iterator(m_lines.begin()),
                                std::make_move_iterator(m_lines.end()));
        m_lines.clear();
        return lines;
    }
    /// Some line taken before has been written out, so one more may be read.
    void Written(std::size_t count) {
        {
            std::lock_guard lock(m_mutex);
            m_outstanding -= std::min(count, m_outstanding);
        }
        m_roomMade.notify_one();
    }

    /// Called on the main loop whenever lines have arrived.
    std::function<void()> arrived;

  private:
    void Run() {
        links::LineReader reader(STDIN_FILENO, kMaxLine);
        std::string_view text;
        for (;;) {
            const links::LineReader::Result result = reader.Next(text);
            Line line;
            switch (result) {
                case links::LineReader::Result::Line:
                    line = {Line::Kind::Text, std::string(text)};
                    break;
                case links::LineReader::Result::TooLong:
                    line = {Line::Kind::TooLong, {}};
                    break;
                case links::LineReader::Result::Failed:
                    line = {Line::Kind::Failed, reader.Error()};
                    break;
                default:
                    line = {Line::Kind::End, {}};
                    break;
            }
            const bool last = line.kind == Line::Kind::End || line.kind == Line::Kind::Failed;
            std::unique_lock lock(m_mutex);
            m_roomMade.wait(lock, [this] { return m_outstanding < kReadAhead; });
            ++m_outstanding;
            m_lines.push_back(std::move(line));
            if (!m_wakeScheduled) {
                m_wakeScheduled = true;
                g_idle_add_full(
                    G_PRIORITY_DEFAULT,
                    [](gpointer data) -> gboolean {
                        auto* self = static_cast<InputThread*>(data);
                        if (self->arrived) self->arrived();
                        return G_SOURCE_REMOVE;
                    },
                    this, nullptr);
            }
            if (last) return;
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_roomMade;
    std::deque<Line> m_lines;
    std::size_t m_outstanding = 0;
    bool m_wakeScheduled = false;
};

class Batch;

// A view of the engine, laid out as in a window of the desktop's size in a window that is
// never shown on any screen, with its page's process started.
class View {
  public:
    /// nullptr when the engine can't make a view.
    static std::unique_ptr<View> Make(engine::ModuleBrowser& anchor);
    /// Ends the view and its process.
    ~View();
    View(const View&) = delete;
    View& operator=(const View&) = delete;

    engine::ModuleBrowser& Browser() { return *m_browser; }

  private:
    View() = default;
    std::unique_ptr<engine::ModuleBrowser> m_browser;
    GtkWidget* m_holder = nullptr;
};

// One page at a time in a view of its own, driven by the window's share workflow.
class Job : public resolve::ShareWindow {
  public:
    Job(Batch& batch, engine::ModuleBrowser& anchor) : m_batch(batch), m_anchor(anchor) {}
    ~Job() override { Close(); }

    /// Makes the view (or takes the one made ahead) and starts its page's process, ahead of
    /// the first page.
    bool Open();
    /// Ends the view and its process (not the one made ahead for the next pages).
    void Close();
    bool Opened() const { return m_view != nullptr; }
    bool Busy() const { return m_entry != nullptr; }
    /// Loads `entry`'s page; its outcome goes into `entry`, and the batch is told. `morePages`:
    /// whether further pages may follow it (so that a worn view's successor is worth making).
    void Take(Entry& entry, std::chrono::milliseconds deadline, bool morePages);
    /// Whether the view has served its share of pages and should be made afresh.
    bool Worn() const { return m_pages >= kPagesPerProcess; }

  private:
    std::u16string PageAddress() const override {
        return m_entry ? m_entry->address : std::u16string();
    }
    void HandOver(const std::u16string&) override {}
    void Loading(bool) override {}
    void Finished(const resolve::ShareResult& result) override;

    Batch& m_batch;
    engine::ModuleBrowser& m_anchor;
    std::unique_ptr<View> m_view;
    // The view that takes over once this one has served its pages, made while it serves its
    // last one.
    std::unique_ptr<View> m_next;
    links::GlibTimer m_stuckTimer;
    links::GlibTimer m_loadTimer;
    links::GlibTimer m_deadline;
    std::unique_ptr<resolve::ShareWorkflow> m_workflow;
    Entry* m_entry = nullptr;
    int m_pages = 0;
};

class Batch {
  public:
    Batch(const Options& options, engine::ModuleBrowser& anchor)
        : m_options(options),
          m_deadline(static_cast<std::chrono::milliseconds::rep>(
              std::llround(options.timeoutSeconds * 1000))) {
        for (int i = 0; i < options.jobs; ++i)
            m_jobs.push_back(std::make_unique<Job>(*this, anchor));
    }

    /// Opens the first job's view, so that the first page finds its process started; false
    /// when the engine can't make one. The other jobs open theirs when there is a page for them:
    /// a run of one page starts one page process, whatever --jobs says.
    bool Open() { return m_jobs.front()->Open(); }

    /// Runs until every input has its result written, the output fails or a signal comes;
    /// returns the exit status.
    int Run() {
        m_loop = g_main_loop_new(nullptr, FALSE);
        // Ended by a signal, the run still ends its engine first, then reports the signal as
        // a shell does (128 + its number).
        m_signalSources.push_back(g_unix_signal_add(SIGINT, &Batch::OnSignal<SIGINT>, this));
        m_signalSources.push_back(g_unix_signal_add(SIGTERM, &Batch::OnSignal<SIGTERM>, this));
        m_signalSources.push_back(g_unix_signal_add(SIGHUP, &Batch::OnSignal<SIGHUP>, this));
        // A reader that goes away is noticed at once, not at the next write.
        m_outputWatch = g_unix_fd_add(
            STDOUT_FILENO, static_cast<GIOCondition>(G_IO_ERR | G_IO_HUP),
            [](gint, GIOCondition, gpointer data) -> gboolean {
                auto* self = static_cast<Batch*>(data);
                self->m_outputWatch = 0;
                self->OutputFailed(EPIPE);
                return G_SOURCE_REMOVE;
            },
            this);
        if (m_options.fromArguments) {
            for (const std::string& operand : m_options.operands)
                Add("argument " + std::to_string(++m_lineNumber), operand);
            m_inputEnded = true;
        } else {
            m_input.arrived = [this] { TakeInput(); };
            m_input.Start();
        }
        Advance();
        if (!m_stopped) g_main_loop_run(m_loop);
        for (guint source : m_signalSources) g_source_remove(source);
        if (m_outputWatch) g_source_remove(m_outputWatch);
        m_jobs.clear();
        g_main_loop_unref(m_loop);
        return m_status;
    }

    /// A job has an outcome for its entry, or is free.
    void JobDone() { Soon(); }

    /// The display of the engine's views is gone: every line read so far is written, those
    /// without an outcome as pages that did not load, and the run is over (status 1). Called
    /// from inside GTK's calls too: touches neither GTK nor the engine.
    void DisplayLost(const std::string& display) {
        const std::string why = i18n::Format(_("the display %s went away"), display.c_str());
        for (Entry& entry : m_entries) {
            if (entry.status != Entry::Status::Pending && entry.status != Entry::Status::Running)
                continue;
            entry.status = Entry::Status::LoadFailed;
            entry.error = why;
        }
        m_stopped = true;
        while (!m_entries.empty() && Write(m_entries.front())) m_entries.pop_front();
        Say(i18n::Format(_("the hidden browser's display %s went away; the run ends"),
                         display.c_str()));
    }

  private:
    template <int Signal>
    static gboolean OnSignal(gpointer data) {
        static_cast<Batch*>(data)->Stop(128 + Signal);
        return G_SOURCE_CONTINUE;
    }

    // At the loop's default priority, not as an idle one: the views' drawing (a priority above
    // idle) would otherwise hold up each next page while the others paint.
    void Soon() {
        if (m_advanceSource) return;
        m_advanceSource = g_idle_add_full(
            G_PRIORITY_DEFAULT,
            [](gpointer data) -> gboolean {
                auto* self = static_cast<Batch*>(data);
                self->m_advanceSource = 0;
                self->Advance();
                return G_SOURCE_REMOVE;
            },
            this, nullptr);
    }

    void TakeInput() {
        for (InputThread::Line& line : m_input.Take()) {
            switch (line.kind) {
                case InputThread::Line::Kind::Text:
                    ++m_lineNumber;
                    if (TrimSpace(line.text).empty()) {
                        // Skipped: no output line, nothing to wait for.
                        m_input.Written(1);
                        break;
                    }
                    Add("line " + std::to_string(m_lineNumber), line.text);
                    break;
                case InputThread::Line::Kind::TooLong: {
                    ++m_lineNumber;
                    Entry& entry = NewEntry("line " + std::to_string(m_lineNumber));
                    entry.status = Entry::Status::LoadFailed;
                    entry.error =
                        i18n::Format(_("longer than %zu KiB: not an address"), kMaxLine >> 10);
                    break;
                }
                case InputThread::Line::Kind::Failed:
                    m_inputError = line.text;
                    m_inputEnded = true;
                    break;
                case InputThread::Line::Kind::End:
                    m_inputEnded = true;
                    break;
            }
        }
        Advance();
    }

    Entry& NewEntry(std::string where) {
        m_entries.emplace_back();
        Entry& entry = m_entries.back();
        entry.where = std::move(where);
        return entry;
    }

    // Takes one input: what needs no page is settled at once.
    void Add(std::string where, std::string_view text) {
        Entry& entry = NewEntry(std::move(where));
        const std::string_view page = TrimSpace(text);
        entry.page = std::string(page);
        if (!encoding::Utf8ToUtf16(page, entry.address)) {
            entry.status = Entry::Status::LoadFailed;
            entry.error = _("not valid UTF-8 text");
            return;
        }
        if (!StartsWithNoCase(page, "http://") && !StartsWithNoCase(page, "https://")) {
            entry.status = Entry::Status::LoadFailed;
            entry.error = _("not an http or https address");
            return;
        }
        entry.rule = resolve::MatchSiteRule(entry.address);
        // An address of no share site is not loaded: nothing on its page would be read.
        if (!entry.rule) entry.status = Entry::Status::NoRule;
    }

    // Writes what is known in order, gives free jobs the next pages, and ends the run when
    // everything is written.
    void Advance() {
        if (m_stopped) return;
        WriteKnown();
        if (m_stopped) return;
        for (auto& job : m_jobs) {
            if (job->Busy()) continue;
            Entry* next = NextPending();
            if (!next) break;
            if (job->Worn() || !job->Opened()) {
                job->Close();
                if (!job->Open()) {
                    Say(_("the browser engine could not make a view"));
                    Stop(1);
                    return;
                }
            }
            job->Take(*next, m_deadline, MorePagesMayFollow());
        }
        if (m_inputEnded && m_entries.empty()) {
            if (!m_inputError.empty()) {
                Say(i18n::Format(_("cannot read standard input: %s"), m_inputError.c_str()));
                m_failed = true;
            }
            Stop(m_failed ? 1 : 0);
        }
    }

    // Whether a page may still come after the one NextPending() gave: one not yet taken, or
    // input not read to its end.
    bool MorePagesMayFollow() const {
        if (!m_inputEnded) return true;
        return std::any_of(
            m_entries.begin() + static_cast<std::ptrdiff_t>(m_nextPending) + 1, m_entries.end(),
            [](const Entry& entry) { return entry.status == Entry::Status::Pending; });
    }

    Entry* NextPending() {
        for (; m_nextPending < m_entries.size(); ++m_nextPending) {
            Entry& entry = m_entries[m_nextPending];
            if (entry.status == Entry::Status::Pending) return &entry;
        }
        return nullptr;
    }

    void WriteKnown() {
        std::size_t written = 0;
        while (!m_entries.empty()) {
            Entry& entry = m_entries.front();
            if (entry.status == Entry::Status::Pending || entry.status == Entry::Status::Running)
                break;
            if (!Write(entry)) return;
            m_entries.pop_front();
            if (m_nextPending) --m_nextPending;
            ++written;
        }
        if (written && !m_options.fromArguments) m_input.Written(written);
    }

    bool Write(const Entry& entry) {
        std::string line;
        if (m_options.json) {
            nlohmann::ordered_json object;
            object["page"] = entry.page;
            object["status"] = JsonStatus(entry.status);
            if (entry.status == Entry::Status::Resolved) object["address"] = entry.result;
            if (entry.status == Entry::Status::LoadFailed) object["error"] = entry.error;
            line = object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        } else if (entry.status == Entry::Status::Resolved) {
            line = entry.result;
        }
        line += '\n';
        if (!links::WriteAll(STDOUT_FILENO, line)) {
            OutputFailed(errno);
            return false;
        }
        if (entry.status != Entry::Status::Resolved) {
            m_failed = true;
            Say(entry.where + ": " + Message(entry));
        }
        return true;
    }

    std::string Message(const Entry& entry) const {
        switch (entry.status) {
            case Entry::Status::NoRule:
                return _("no share-site rule for this address");
            case Entry::Status::NoLink:
                if (entry.rule->test == resolve::SiteRule::Test::kTextEquals)
                    return i18n::Format(_("no link %s on the page"),
                                        Utf8(entry.rule->value).c_str());
                return i18n::Format(_("no link whose target contains %s on the page"),
                                    Utf8(entry.rule->value).c_str());
            case Entry::Status::TimedOut:
                return i18n::Format(_("timed out after %s s"),
                                    SecondsText(m_options.timeoutSeconds).c_str());
            default:
                if (!entry.rule) return entry.error;
                return entry.error.empty()
                           ? std::string(_("the page did not load"))
                           : i18n::Format(_("the page did not load: %s"), entry.error.c_str());
        }
    }

    void OutputFailed(int error) {
        if (m_stopped) return;
        Say(i18n::Format(_("cannot write standard output: %s"), std::strerror(error)));
        Stop(1);
    }

    void Stop(int status) {
        if (m_stopped) return;
        m_stopped = true;
        m_status = status;
        if (m_advanceSource) g_source_remove(m_advanceSource);
        m_advanceSource = 0;
        // The views go first, with their page processes, then the loop ends.
        m_jobs.clear();
        g_main_loop_quit(m_loop);
    }

    const Options& m_options;
    std::chrono::milliseconds m_deadline;
    std::vector<std::unique_ptr<Job>> m_jobs;
    std::deque<Entry> m_entries;
    std::size_t m_nextPending = 0;
    std::size_t m_lineNumber = 0;
    // The reader may be waiting for a line or for room until the process ends, so its state
    // lives as long as the process: it is never destroyed.
    InputThread& m_input = *new InputThread;
    bool m_inputEnded = false;
    std::string m_inputError;
    bool m_failed = false;
    bool m_stopped = false;
    int m_status = 0;
    GMainLoop* m_loop = nullptr;
    guint m_advanceSource = 0;
    guint m_outputWatch = 0;
    std::vector<guint> m_signalSources;
};

std::unique_ptr<View> View::Make(engine::ModuleBrowser& anchor) {
    std::unique_ptr<View> view(new View);
    view->m_browser = engine::ModuleBrowser::CreateBeside(anchor);
    if (!view->m_browser) return nullptr;
    view->m_holder = gtk_offscreen_window_new();
    gtk_window_set_default_size(GTK_WINDOW(view->m_holder), 1024, 768);
    gtk_container_add(GTK_CONTAINER(view->m_holder),
                      static_cast<GtkWidget*>(view->m_browser->Widget()));
    gtk_widget_show_all(view->m_holder);
    view->m_browser->Prepare();
    return view;
}

View::~View() {
    m_browser.reset();
    if (m_holder) gtk_widget_destroy(m_holder);
}

bool Job::Open() {
    m_view = m_next ? std::move(m_next) : View::Make(m_anchor);
    if (!m_view) return false;
    m_workflow = std::make_unique<resolve::ShareWorkflow>(m_view->Browser(), *this, m_stuckTimer,
                                                          m_loadTimer);
    m_pages = 0;
    return true;
}

void Job::Close() {
    m_deadline.Stop();
    m_workflow.reset();
    m_stuckTimer.Stop();
    m_loadTimer.Stop();
    m_view.reset();
    if (m_entry) m_entry->status = Entry::Status::Pending;
    m_entry = nullptr;
}

void Job::Take(Entry& entry, std::chrono::milliseconds deadline, bool morePages) {
    m_entry = &entry;
    entry.status = Entry::Status::Running;
    ++m_pages;
    // The view's last page: the next view's process starts while it loads, if there may be a
    // next page for it (a view that can't be made now is tried again when it is needed).
    if (m_pages == kPagesPerProcess && !m_next && morePages) m_next = View::Make(m_anchor);
    m_deadline.Start(deadline, [this] { m_workflow->TimeOut(); });
    m_workflow->Navigate(entry.address);
}

void Job::Finished(const resolve::ShareResult& result) {
    m_deadline.Stop();
    Entry* entry = m_entry;
    m_entry = nullptr;
    if (!entry) return;
    using Status = resolve::ShareResult::Status;
    switch (result.status) {
        case Status::kResolved:
            entry->status = Entry::Status::Resolved;
            entry->result = Utf8(result.address);
            break;
        case Status::kNoRule:
            entry->status = Entry::Status::NoRule;
            break;
        case Status::kNoLink:
            entry->status = Entry::Status::NoLink;
            break;
        case Status::kTimedOut:
            entry->status = Entry::Status::TimedOut;
            break;
        case Status::kLoadFailed:
        case Status::kReplaced:
            entry->status = Entry::Status::LoadFailed;
            entry->error = result.error;
            break;
    }
    // The next page is sent from the main loop, not from inside the engine's event.
    m_batch.JobDone();
}

// The run whose lines are written should the display go away.
Batch* g_batch = nullptr;
engine::PrivateDisplay* g_display = nullptr;

[[noreturn]] void DisplayLost(const std::string& display) {
    if (g_batch) {
        g_batch->DisplayLost(display);
    } else {
        Say(i18n::Format(_("the hidden browser's display %s went away; the run ends"),
                         display.c_str()));
    }
    if (g_display) g_display->End();
    engine::EngineEnvironment::End();
    _exit(1);
}

}  // namespace

int main(int argc, char** argv) {
    i18n::SetUpMessages();
    Options options;
    if (std::optional<int> status = ParseArguments(argc, argv, options)) return *status;
    signal(SIGPIPE, SIG_IGN);

    QuietenTheEngine();
    // A folder of the run's own for everything the engine, GTK and the sandbox keep (none of
    // it in the person's home or runtime folder), no session or accessibility bus, no sound
    // server. Set before any other thread runs.
    if (!engine::EngineEnvironment::SetUp()) {
        Say(i18n::Format(_("cannot make a private folder for the hidden browser: %s"),
                         engine::EngineEnvironment::Error().c_str()));
        return 1;
    }
    // Nor does GTK need OpenGL (the engine draws its hidden views in software, and sets up its
    // own OpenGL where it must): without it, opening the display loads no OpenGL driver, a
    // tenth of a second of the run's start.
    setenv("GDK_GL", "disable", 0);
    // The module opens (the engine's libraries take a while to load), the sandbox is tried and
    // the display of the run's own starts, all at once. The views never go on the person's
    // display, even when there is one: a selection a page makes would become its PRIMARY.
    engine::StartSandboxCheck();
    std::thread opening([] { engine::OpenModule(); });
    engine::PrivateDisplay privateDisplay;
    const bool displayStarted = privateDisplay.Start(engine::EngineEnvironment::Folder());
    opening.join();
    privateDisplay.Use();
    const engine::OpenedModule& module = engine::OpenModule();
    if (!module.api) {
        Say(i18n::Format(_("resolve needs Tessvarn's browser engine, which is missing here "
                           "(%s); it is installed with the whole of Tessvarn (its Debian "
                           "package, or cmake --install without --component links)"),
                         module.problem.c_str()));
        return 1;
    }
    // Without a working sandbox the engine would end the program at its first page.
    if (const std::string& problem = engine::SandboxProblem(); !problem.empty()) {
        Say(i18n::Format(_("share pages cannot be opened on this system: %s"), problem.c_str()));
        return 1;
    }
    if (!displayStarted) {
        if (privateDisplay.Missing()) {
            Say(
                _("resolve needs an X server of its own for its hidden browser, and there is "
                  "no Xvfb to start one; install Xvfb (Debian and Ubuntu: apt install xvfb; "
                  "Fedora: dnf install xorg-x11-server-Xvfb)"));
        } else {
            Say(i18n::Format(_("resolve needs a display for its hidden browser, and its own X "
                               "server failed to start: %s"),
                             privateDisplay.Error().c_str()));
        }
        return 1;
    }
    if (!gtk_init_check(nullptr, nullptr)) {
        Say(i18n::Format(_("cannot open the display %s for the hidden browser"),
                         privateDisplay.Name().c_str()));
        return 1;
    }
    g_display = &privateDisplay;
    privateDisplay.Watch(DisplayLost);

    int status = 1;
    {
        std::unique_ptr<engine::ModuleBrowser> anchor = engine::ModuleBrowser::Create(*module.api);
        if (!anchor) {
            Say(_("the browser engine could not be started"));
            return 1;
        }
        Batch batch(options, *anchor);
        g_batch = &batch;
        if (!batch.Open()) {
            Say(_("the browser engine could not make a view"));
        } else {
            status = batch.Run();
        }
        g_batch = nullptr;
    }
    // The engine's own processes end as soon as this process goes, the private X server with
    // it; the input thread may still be waiting for a line that never comes.
    privateDisplay.End();
    g_display = nullptr;
    engine::EngineEnvironment::End();
    _exit(status);
}

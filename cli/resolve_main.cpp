// tessvarn-resolve: `tessvarn-links resolve`, which tessvarn-links runs in its own place (exec)
// so that the converter itself never loads a browser or GTK. Resolves share pages into their
// direct download addresses as the window does, many pages at once in one engine process
// (tessvarn-engine), on a GLib main loop: a view of the engine per job, each with the share
// workflow of the window, results written in input order as soon as they and every line
// before are known. Whatever the engine does ends at most the engine process: the pages it
// had in hand are taken again by a fresh one.
#include <fcntl.h>
#include <glib-unix.h>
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
#include "engine/process/protocol.h"
#include "engine/process/remote_browser.h"
#include "i18n/messages.h"
#include "resolve/download_address.h"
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
// A page in hand when the engine ended is taken again by a fresh engine this many times in all:
// the page whose process could not start (what makes WebKit end its engine) is as likely to be
// any of them.
constexpr int kTriesPerPage = 2;
// The engine ending this many times in a row, with no page done in between, ends the run.
constexpr int kEngineEndsInARow = 3;
// How long the engine may take to end with the run (it ends within a second of being told).
constexpr std::chrono::milliseconds kEngineEndsWithin{2000};
// The size the pages are laid out at.
constexpr int kViewWidth = 1024;
constexpr int kViewHeight = 768;

// TRANSLATORS: resolve's line of tessvarn-links' help; translated as that help's is.
constexpr const char* kUsage =
    N_("Usage: tessvarn-links resolve [--json] [--jobs N] [--timeout SECONDS]\n"
       "                              [ADDRESS ...]");

struct Options {
    bool json = false;
    int jobs = 4;
    double timeoutSeconds = 30;
    std::vector<std::string> operands;
    bool fromArguments = false;
};

// Where the program's own messages go. (The engine's warnings never reach it: the engine
// process sends its own standard error to /dev/null unless G_MESSAGES_DEBUG asks for them.)
int g_messages = STDERR_FILENO;

void Say(std::string_view message) {
    std::string line(kProgram);
    line.append(": ").append(message).append("\n");
    links::WriteAll(g_messages, line);
}

int UsageError(std::string_view message) {
    std::string text(message);
    text.append("\n").append(_(kUsage)).append("\n").append(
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
        if (name == "--json") {
            if (option->value)
                return UsageError(i18n::Format(_("%s takes no value"), std::string(name).c_str()));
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
    enum class Status {
        Pending,
        Running,
        Resolved,
        NoRule,
        NoLink,
        NoAddress,
        LoadFailed,
        TimedOut,
        Skipped
    };
    std::string where;  // "line 3", "argument 2"
    std::string page;   // the line, white space around it dropped
    std::u16string address;
    const resolve::SiteRule* rule = nullptr;
    Status status = Status::Pending;
    std::string result;  // the direct address, when resolved
    std::string error;   // why it failed, in the engine's words or the program's
    int tries = 0;       // how often a job has taken it
    // With NoAddress, the scheme of what the page's link leads to; "" when it is no address
    // that the browser could parse.
    std::string leadsTo;
};

const char* JsonStatus(Entry::Status status) {
    switch (status) {
        case Entry::Status::Resolved:
            return "resolved";
        case Entry::Status::NoRule:
            return "no-rule";
        case Entry::Status::NoLink:
            return "no-link";
        case Entry::Status::NoAddress:
            return "no-address";
        case Entry::Status::Skipped:
            return "skipped";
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

// Where `text` holds a control character (C0, DEL, or C1: U+0080 to U+009F, "\xC2\x80" to
// "\xC2\x9F" in UTF-8); npos when nowhere.
std::size_t ControlCharacterIn(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x20 || byte == 0x7F) return i;
        if (byte == 0xC2 && i + 1 < text.size()) {
            const auto next = static_cast<unsigned char>(text[i + 1]);
            if (next >= 0x80 && next <= 0x9F) return i;
        }
    }
    return std::string_view::npos;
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

// A view of the engine, with its page's process started.
class View {
  public:
    explicit View(const std::shared_ptr<engine::RemoteEngine>& engine)
        : m_browser(engine, kViewWidth, kViewHeight) {
        m_browser.Prepare();
    }
    engine::RemoteBrowser& Browser() { return m_browser; }

  private:
    engine::RemoteBrowser m_browser;
};

// One page at a time in a view of its own, driven by the window's share workflow.
class Job : public resolve::ShareWindow {
  public:
    Job(Batch& batch, const std::shared_ptr<engine::RemoteEngine>& engine)
        : m_batch(batch), m_engine(engine) {}
    ~Job() override { Close(); }

    /// Makes the view (or takes the one made ahead) and starts its page's process, ahead of
    /// the first page.
    void Open();
    /// Ends the view and its process (not the one made ahead for the next pages).
    void Close();
    bool Opened() const { return m_view != nullptr && !m_viewLost; }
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
    std::shared_ptr<engine::RemoteEngine> m_engine;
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
    // The engine ended under the view: it is made afresh for the next page.
    bool m_viewLost = false;
};

class Batch {
  public:
    Batch(const Options& options, const std::shared_ptr<engine::RemoteEngine>& engine)
        : m_options(options),
          m_deadline(static_cast<std::chrono::milliseconds::rep>(
              std::llround(options.timeoutSeconds * 1000))) {
        for (int i = 0; i < options.jobs; ++i)
            m_jobs.push_back(std::make_unique<Job>(*this, engine));
    }

    /// Opens the first job's view, so that the first page finds its process started. The other
    /// jobs open theirs when there is a page for them: a run of one page starts one page
    /// process, whatever --jobs says.
    void Open() { m_jobs.front()->Open(); }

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
    void JobDone() {
        m_engineEndsInARow = 0;
        Soon();
    }

    /// The engine ended while `entry` was in hand (`why` says how): it is taken again by a
    /// fresh engine while it has tries left, and fails otherwise. An engine that keeps ending,
    /// or whose display went away, ends the run.
    void EngineEnded(Entry& entry, const std::string& why, const std::string& lostDisplay) {
        if (!lostDisplay.empty() || ++m_engineEndsInARow >= kEngineEndsInARow * m_options.jobs) {
            // Ended from the main loop: the job that tells this is inside its workflow.
            if (m_endWhy.empty()) {
                m_endWhy = why;
                if (!lostDisplay.empty()) {
                    m_endWhy = i18n::Format(_("the display %s went away"), lostDisplay.c_str());
                    m_endSaid =
                        i18n::Format(_("the hidden browser's display %s went away; the run ends"),
                                     lostDisplay.c_str());
                }
            }
            entry.status = Entry::Status::LoadFailed;
            entry.error = m_endWhy;
            Soon();
            return;
        }
        if (entry.tries < kTriesPerPage) {
            entry.status = Entry::Status::Pending;
            m_nextPending = 0;
        } else {
            entry.status = Entry::Status::LoadFailed;
            entry.error = why;
        }
        Soon();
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
                case InputThread::Line::Kind::Text: {
                    ++m_lineNumber;
                    // A blank line or a comment stands for no page: it keeps its place in the
                    // output, as an empty line, so that each output line pairs with its input.
                    const std::string_view text = TrimSpace(line.text);
                    if (text.empty() || text.front() == '#') {
                        Entry& entry = NewEntry("line " + std::to_string(m_lineNumber));
                        entry.page = std::string(text);
                        entry.status = Entry::Status::Skipped;
                        break;
                    }
                    Add("line " + std::to_string(m_lineNumber), line.text);
                    break;
                }
                case InputThread::Line::Kind::TooLong: {
                    ++m_lineNumber;
                    Entry& entry = NewEntry("line " + std::to_string(m_lineNumber));
                    entry.status = Entry::Status::LoadFailed;
                    entry.error = TooLongMessage();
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

    static std::string TooLongMessage() {
        return i18n::Format(_("longer than %zu KiB: not an address"), kMaxLine >> 10);
    }

    // Takes one input: what needs no page is settled at once. An argument is held to the
    // rules of a line.
    void Add(std::string where, std::string_view text) {
        Entry& entry = NewEntry(std::move(where));
        if (text.size() > kMaxLine) {
            entry.status = Entry::Status::LoadFailed;
            entry.error = TooLongMessage();
            return;
        }
        const std::string_view page = TrimSpace(text);
        entry.page = std::string(page);
        // A control character (a NUL among them) has no place in an address, and the engine
        // would read the address only up to a NUL.
        if (const std::size_t at = ControlCharacterIn(page); at != std::string_view::npos) {
            entry.status = Entry::Status::LoadFailed;
            entry.error =
                i18n::Format(_("holds a control character (at byte %zu): not an address"), at + 1);
            return;
        }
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
        if (!m_endWhy.empty()) {
            EndForGood(m_endWhy);
            return;
        }
        WriteKnown();
        if (m_stopped) return;
        for (auto& job : m_jobs) {
            if (job->Busy()) continue;
            Entry* next = NextPending();
            if (!next) break;
            if (job->Worn() || !job->Opened()) {
                job->Close();
                job->Open();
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
        if (entry.status != Entry::Status::Resolved && entry.status != Entry::Status::Skipped) {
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
            case Entry::Status::NoAddress: {
                const bool text = entry.rule->test == resolve::SiteRule::Test::kTextEquals;
                const std::string value = Utf8(entry.rule->value);
                if (entry.leadsTo.empty()) {
                    return i18n::Format(
                        text ? _("the link %s on the page leads to no address that the browser "
                                 "could read, not a download address")
                             : _("the link whose target contains %s on the page leads to no "
                                 "address that the browser could read, not a download address"),
                        value.c_str());
                }
                return i18n::Format(
                    text ? _("the link %1$s on the page leads to %2$s:..., not a download address")
                         : _("the link whose target contains %1$s on the page leads to "
                             "%2$s:..., not a download address"),
                    value.c_str(), entry.leadsTo.c_str());
            }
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

    // The run cannot go on: every line read so far is written, those not done with failed
    // for `why`, and the run ends.
    void EndForGood(const std::string& why) {
        if (m_stopped) return;
        for (Entry& entry : m_entries)
            if (entry.status == Entry::Status::Pending || entry.status == Entry::Status::Running) {
                entry.status = Entry::Status::LoadFailed;
                entry.error = why;
            }
        m_jobs.clear();
        WriteKnown();
        if (m_stopped) return;
        Say(m_endSaid.empty() ? i18n::Format(_("the run cannot go on: %s"), why.c_str())
                              : m_endSaid);
        Stop(1);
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
    int m_engineEndsInARow = 0;
    std::string m_endWhy;   // why the run cannot go on, once it can't
    std::string m_endSaid;  // what is said then, when not "the run cannot go on"
    int m_status = 0;
    GMainLoop* m_loop = nullptr;
    guint m_advanceSource = 0;
    guint m_outputWatch = 0;
    std::vector<guint> m_signalSources;
};

void Job::Open() {
    m_viewLost = false;
    m_view = m_next ? std::move(m_next) : std::make_unique<View>(m_engine);
    m_workflow = std::make_unique<resolve::ShareWorkflow>(m_view->Browser(), *this, m_stuckTimer,
                                                          m_loadTimer);
    m_pages = 0;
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
    ++entry.tries;
    ++m_pages;
    // The view's last page: the next view's process starts while it loads, if there may be a
    // next page for it (a view that can't be made now is tried again when it is needed).
    if (m_pages == kPagesPerProcess && !m_next && morePages)
        m_next = std::make_unique<View>(m_engine);
    m_deadline.Start(deadline, [this] { m_workflow->TimeOut(); });
    m_workflow->Navigate(entry.address);
}

void Job::Finished(const resolve::ShareResult& result) {
    m_deadline.Stop();
    Entry* entry = m_entry;
    m_entry = nullptr;
    if (!entry) return;
    using Status = resolve::ShareResult::Status;
    if (result.engineEnded) {
        // The view went with the engine; the next page opens a fresh one.
        m_viewLost = true;
        m_batch.EngineEnded(*entry, result.error, m_engine->LostDisplay());
        return;
    }
    switch (result.status) {
        case Status::kResolved: {
            // Only a download address is a result: whatever else a page's link holds (a
            // script, a local file, text with line breaks) is named, never printed.
            const resolve::AddressKind kind = resolve::KindOfAddress(result.address);
            if (kind.kind == resolve::AddressKind::Kind::kDownload) {
                entry->status = Entry::Status::Resolved;
                entry->result = Utf8(result.address);
            } else {
                entry->status = Entry::Status::NoAddress;
                entry->leadsTo = kind.scheme;
            }
            break;
        }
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

}  // namespace

int main(int argc, char** argv) {
    const links::ClosedStreams closed = links::HoldClosedStreams(false);
    i18n::SetUpMessages();
    Options options;
    if (std::optional<int> status = ParseArguments(argc, argv, options)) return *status;
    // Results that nobody can take, or a list that nobody gives: no page is loaded for them.
    if (closed.out) {
        Say(_("standard output is closed"));
        return 1;
    }
    if (closed.in && !options.fromArguments) {
        Say(_("standard input is closed"));
        return 1;
    }
    signal(SIGPIPE, SIG_IGN);

    // The engine process starts (its libraries take a while to load, its display starts and
    // the sandbox is tried), and the run waits until it is ready or has said why it can't be.
    const std::shared_ptr<engine::RemoteEngine> engine = engine::RemoteEngine::Get();
    engine->Start();
    std::string problem = engine->WaitUntilReady();
    // One that ended at its start is given a second chance; what stands in its way for good
    // (its sandbox, its display, its files) is said at once.
    if (!problem.empty() && engine->ProblemKind() == "engine") problem = engine->WaitUntilReady();
    if (!problem.empty()) {
        namespace protocol = engine::protocol;
        const std::string& kind = engine->ProblemKind();
        if (kind == protocol::kProblemModule) {
            Say(i18n::Format(_("resolve needs Tessvarn's browser engine, which is missing here "
                               "(%s); it is installed with the whole of Tessvarn (its Debian "
                               "package, or cmake --install without --component links)"),
                             problem.c_str()));
        } else if (kind == protocol::kProblemSandbox) {
            Say(i18n::Format(_("share pages cannot be opened on this system: %s"),
                             problem.c_str()));
        } else if (kind == protocol::kProblemNoXvfb) {
            Say(
                _("resolve needs an X server of its own for its hidden browser, and there is "
                  "no Xvfb to start one; install Xvfb (Debian and Ubuntu: apt install xvfb; "
                  "Fedora: dnf install xorg-x11-server-Xvfb)"));
        } else if (kind == protocol::kProblemDisplay) {
            Say(i18n::Format(_("resolve needs a display for its hidden browser, and its own X "
                               "server failed to start: %s"),
                             problem.c_str()));
        } else {
            Say(i18n::Format(_("the browser engine could not be started: %s"), problem.c_str()));
        }
        return 1;
    }

    int status = 1;
    {
        Batch batch(options, engine);
        batch.Open();
        status = batch.Run();
    }
    // The engine is gone, and whatever it kept, by the time the run has ended. The input thread
    // may still be waiting for a line that never comes.
    engine->End(kEngineEndsWithin);
    _exit(status);
}

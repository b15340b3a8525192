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
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "engine/process/remote_browser.h"
#include "engine/protocol/protocol.h"
#include "i18n/messages.h"
#include "links/arguments.h"
#include "links/line_io.h"
#include "resolve/batch_limits.h"
#include "resolve/batch_resolver.h"
#include "resolve_cli/aria2_rpc.h"
#include "resolve_cli/glib_timer.h"

namespace {

using links::ArgumentScanner;

constexpr std::string_view kProgram = "tessvarn-links";

// How long the engine may take to end with the run (it ends within a second of being told).
constexpr std::chrono::milliseconds kEngineEndsWithin{2000};

// TRANSLATORS: resolve's line of tessvarn-links' help; translated as that help's is.
constexpr const char* kUsage =
    N_("Usage: tessvarn-links resolve [--json | --aria2 | --aria2-rpc[=URL]]\n"
       "                              [--aria2-secret-file FILE] [--jobs N]\n"
       "                              [--timeout SECONDS] [ADDRESS ...]");

struct Options {
    bool json = false;
    // aria2's input file on standard output, or each download handed to a running aria2.
    bool aria2 = false;
    std::optional<std::string> aria2Rpc;
    std::optional<std::string> aria2SecretFile;
    int jobs = resolve::kDefaultJobs;
    double timeoutSeconds = resolve::kDefaultTimeoutSeconds;
    std::vector<std::string> operands;
    bool fromArguments = false;
};

// Where the program's own messages go. (The engine's warnings never reach it: the engine
// process sends its own standard error to /dev/null unless G_MESSAGES_DEBUG asks for them.)
int g_messages = STDERR_FILENO;

// Writes the run's results and messages in the order they are given, on a thread of its own:
// a reader that stops reading holds up that thread alone, never the main loop, so a signal
// still ends the run at once, with its engine, whatever the output waits for. What it has
// not written yet is dropped when the process ends. Lives as long as the process (its thread
// may wait in a write until then): it is never destroyed.
class OutputThread {
  public:
    /// Starts the thread; `roomMade` gets, on it, the lines given to Release once the text
    /// queued before them is out.
    void Start(std::function<void(std::size_t lines)> roomMade) {
        m_roomMade = std::move(roomMade);
        std::thread([this] { Run(); }).detach();
    }

    /// Queues `text` for `fd` (standard output, or the messages' descriptor, whose failures
    /// go unsaid as they would anywhere). Once standard output has failed, its text is dropped.
    void Write(int fd, std::string text) { Queue({fd, std::move(text), 0}); }
    /// `lines` more input lines may be read ahead once what is queued now is out.
    void Release(std::size_t lines) { Queue({-1, {}, lines}); }

    /// Calls `drained` from the main loop once everything queued so far is out (at once when it
    /// is already).
    void WhenDrained(std::function<void()> drained) {
        {
            std::lock_guard lock(m_mutex);
            if (!m_queue.empty() || m_writing) {
                m_drained = std::move(drained);
                return;
            }
        }
        drained();
    }

    /// Called from the main loop, once, with the error of the first write to standard output
    /// that failed.
    std::function<void(int error)> outputFailed;

  private:
    struct Item {
        int fd;
        std::string text;
        std::size_t lines;
    };

    void Queue(Item item) {
        {
            std::lock_guard lock(m_mutex);
            m_queue.push_back(std::move(item));
        }
        m_queued.notify_one();
    }

    void Run() {
        for (;;) {
            Item item;
            {
                std::unique_lock lock(m_mutex);
                m_writing = false;
                if (m_queue.empty() && m_drained) {
                    auto* drained = new std::function<void()>(std::move(m_drained));
                    m_drained = nullptr;
                    OnMainLoop(
                        [](gpointer data) -> gboolean {
                            auto* call = static_cast<std::function<void()>*>(data);
                            (*call)();
                            delete call;
                            return G_SOURCE_REMOVE;
                        },
                        drained);
                }
                m_queued.wait(lock, [this] { return !m_queue.empty(); });
                item = std::move(m_queue.front());
                m_queue.pop_front();
                m_writing = true;
            }
            if (item.fd < 0) {
                if (m_roomMade) m_roomMade(item.lines);
                continue;
            }
            if (item.fd == STDOUT_FILENO && m_outFailed) continue;
            if (links::WriteAll(item.fd, item.text) || item.fd != STDOUT_FILENO) continue;
            m_outFailed = true;
            m_outError = errno;
            OnMainLoop(
                [](gpointer data) -> gboolean {
                    auto* self = static_cast<OutputThread*>(data);
                    if (self->outputFailed) self->outputFailed(self->m_outError);
                    return G_SOURCE_REMOVE;
                },
                this);
        }
    }

    static void OnMainLoop(GSourceFunc call, gpointer data) {
        g_idle_add_full(G_PRIORITY_DEFAULT, call, data, nullptr);
    }

    std::mutex m_mutex;
    std::condition_variable m_queued;
    std::deque<Item> m_queue;
    bool m_writing = false;
    std::function<void()> m_drained;
    std::function<void(std::size_t)> m_roomMade;
    // Written on the thread before the main loop is told, read there after.
    bool m_outFailed = false;
    int m_outError = 0;
};

// While a run goes on, its messages go through its output thread, in order with its results.
OutputThread* g_output = nullptr;

void Say(std::string_view message) {
    std::string line(kProgram);
    line.append(": ").append(message).append("\n");
    if (g_output)
        g_output->Write(g_messages, std::move(line));
    else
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
        if (name == "--json" || name == "--aria2") {
            if (option->value)
                return UsageError(i18n::Format(_("%s takes no value"), std::string(name).c_str()));
            (name == "--json" ? options.json : options.aria2) = true;
            continue;
        }
        // The address only after "=": "--aria2-rpc" alone is aria2's own default.
        if (name == "--aria2-rpc") {
            options.aria2Rpc =
                std::string(option->value.value_or(resolve_cli::Aria2Rpc::kDefaultEndpoint));
            continue;
        }
        if (name != "--jobs" && name != "--timeout" && name != "--aria2-secret-file")
            return UsageError(
                i18n::Format(_("unknown option '%s' for resolve"), std::string(name).c_str()));
        const std::optional<std::string_view> given = scanner.Value(*option);
        if (!given)
            return UsageError(
                i18n::Format(_("option '%s' needs a value"), std::string(name).c_str()));
        const std::string_view value = *given;
        if (name == "--aria2-secret-file") {
            options.aria2SecretFile = std::string(value);
        } else if (name == "--jobs") {
            int jobs = 0;
            const auto [end, error] =
                std::from_chars(value.data(), value.data() + value.size(), jobs);
            if (error != std::errc() || end != value.data() + value.size() || jobs < 1 ||
                jobs > resolve::kMaxJobs) {
                return UsageError(
                    i18n::Format(_("--jobs takes a whole number from 1 to %1$d, not '%2$s'"),
                                 resolve::kMaxJobs, std::string(value).c_str()));
            }
            options.jobs = jobs;
        } else {
            const std::string text(value);
            char* end = nullptr;
            const double seconds = std::strtod(text.c_str(), &end);
            if (text.empty() || end != text.c_str() + text.size() || !std::isfinite(seconds) ||
                seconds <= 0 || seconds > resolve::kMaxTimeoutSeconds) {
                return UsageError(
                    i18n::Format(_("--timeout takes seconds above 0, up to %1$d, not '%2$s'"),
                                 resolve::kMaxTimeoutSeconds, text.c_str()));
            }
            options.timeoutSeconds = seconds;
        }
    }
    if (int(options.json) + int(options.aria2) + int(options.aria2Rpc.has_value()) > 1)
        return UsageError(_("--json, --aria2 and --aria2-rpc go one at a time"));
    if (options.aria2SecretFile && !options.aria2Rpc)
        return UsageError(_("--aria2-secret-file goes with --aria2-rpc"));
    if (options.aria2Rpc) {
        if (const std::string problem = resolve_cli::Aria2Rpc::CheckEndpoint(*options.aria2Rpc);
            !problem.empty())
            return UsageError(problem);
    }
    options.operands.assign(scanner.Operands().begin(), scanner.Operands().end());
    options.fromArguments = !options.operands.empty();
    return std::nullopt;
}

// Reads standard input on a thread of its own (a read may wait for ever, as with tail -f) and
// hands each line to the main loop, never more than resolve::kReadAhead ahead of what is written.
class InputThread {
  public:
    struct Line {
        enum class Kind { kText, kTooLong, kEnd, kFailed } kind;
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
        links::LineReader reader(STDIN_FILENO, resolve::kMaxPageLine);
        std::string_view text;
        for (;;) {
            const links::LineReader::Result result = reader.Next(text);
            Line line;
            switch (result) {
                case links::LineReader::Result::kLine:
                    line = {Line::Kind::kText, std::string(text)};
                    break;
                case links::LineReader::Result::kTooLong:
                    line = {Line::Kind::kTooLong, {}};
                    break;
                case links::LineReader::Result::kFailed:
                    line = {Line::Kind::kFailed, reader.Error()};
                    break;
                default:
                    line = {Line::Kind::kEnd, {}};
                    break;
            }
            const bool last = line.kind == Line::Kind::kEnd || line.kind == Line::Kind::kFailed;
            std::unique_lock lock(m_mutex);
            m_roomMade.wait(lock, [this] { return m_outstanding < resolve::kReadAhead; });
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

// `text` fit for one line: each control character (a line break among them) a space.
std::string OneLine(std::string text) {
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
    return text;
}

// The secret of aria2's RPC interface: the first line of `file` (its line break dropped), else
// ARIA2_RPC_SECRET, else none. False, having said why, when the file can't be read.
bool ReadAria2Secret(const std::optional<std::string>& file, std::string& secret) {
    if (!file) {
        const char* given = std::getenv("ARIA2_RPC_SECRET");
        secret = given ? given : "";
        return true;
    }
    std::ifstream in(*file, std::ios::binary);
    if (in) std::getline(in, secret);
    if (!in.is_open() || in.bad()) {
        Say(i18n::Format(_("cannot read the secret file %1$s: %2$s"), file->c_str(),
                         std::strerror(errno)));
        return false;
    }
    if (!secret.empty() && secret.back() == '\r') secret.pop_back();
    return true;
}

// The soft open-file limit is raised to this (or to the hard limit, when lower), as browsers
// raise theirs, when it is below: no further, since some programs close every descriptor that
// the limit allows before they start another, which takes long under a limit of millions.
constexpr rlim_t kRaisedOpenFiles = 8192;

// Each process of the engine may open as many files as the open-file limit allows, and the
// engine needs more of them the more pages it has at once: past the limit it would crash as a
// page process starts. The soft limit is raised first, then the jobs are held to what it leaves
// room for, which is said. False, having said why, when not even one job has room.
bool FitJobsToTheOpenFileLimit(Options& options) {
    rlimit limit = {};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return true;
    const rlim_t wanted =
        std::max<rlim_t>(kRaisedOpenFiles, engine::RemoteEngine::DescriptorsFor(options.jobs));
    if (limit.rlim_cur < wanted && limit.rlim_cur < limit.rlim_max) {
        rlimit raised = limit;
        raised.rlim_cur = std::min(limit.rlim_max, wanted);
        if (setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
    }
    const int allowed = engine::RemoteEngine::ViewsWithin(limit.rlim_cur);
    if (allowed >= options.jobs) return true;
    const std::string openFiles = std::to_string(limit.rlim_cur);
    if (allowed < 1) {
        const std::string needed = std::to_string(engine::RemoteEngine::DescriptorsFor(1));
        Say(i18n::Format(_("resolve needs %1$s open files for its hidden browser, and the "
                           "open-file limit (ulimit -n) allows %2$s: its file descriptors would "
                           "run out (EMFILE)"),
                         needed.c_str(), openFiles.c_str()));
        return false;
    }
    Say(i18n::Format(_("%1$d of the %2$d jobs, as the open-file limit (%3$s) allows"), allowed,
                     options.jobs, openFiles.c_str()));
    options.jobs = allowed;
    return true;
}

// A view of the engine, its page laid out at this size.
constexpr int kViewWidth = 1024;
constexpr int kViewHeight = 768;

// The batch on the GLib main loop: its results on standard output, its messages on standard
// error, its input from the arguments or the input thread; signals and a reader that goes
// away end it.
class Run : private resolve::BatchOutput {
  public:
    /// `aria2Secret`: the secret of the aria2 that --aria2-rpc names ("" for none).
    Run(const Options& options, const std::shared_ptr<engine::RemoteEngine>& engine,
        const std::string& aria2Secret)
        : m_options(options),
          m_engine{[engine]() -> std::unique_ptr<resolve::Browser> {
                       return std::make_unique<engine::RemoteBrowser>(engine, kViewWidth,
                                                                      kViewHeight);
                   },
                   []() -> std::unique_ptr<resolve::Timer> {
                       return std::make_unique<resolve_cli::GlibTimer>();
                   },
                   [engine] { return engine->LostDisplay(); }},
          m_batch(options.jobs,
                  std::chrono::milliseconds(static_cast<std::chrono::milliseconds::rep>(
                      std::llround(options.timeoutSeconds * 1000))),
                  SecondsText(options.timeoutSeconds), m_engine, *this) {
        // Only the outputs that give a download's session make the batch ask for it.
        if (options.json || options.aria2 || options.aria2Rpc) m_batch.AskSessions();
        if (options.aria2Rpc)
            m_rpc = std::make_unique<resolve_cli::Aria2Rpc>(*options.aria2Rpc, aria2Secret);
    }

    /// Opens the batch's first view, so that the first page finds its process started.
    void Open() { m_batch.Open(); }

    /// Runs until every input has its result written, the output fails or a signal comes;
    /// returns the exit status.
    int Go() {
        m_loop = g_main_loop_new(nullptr, FALSE);
        m_output.outputFailed = [this](int error) { OutputFailed(error); };
        m_output.Start([this](std::size_t lines) {
            if (!m_options.fromArguments) m_input.Written(lines);
        });
        g_output = &m_output;
        // Ended by a signal, the run still ends its engine first, then reports the signal as
        // a shell does (128 + its number).
        m_signalSources.push_back(g_unix_signal_add(SIGINT, &Run::OnSignal<SIGINT>, this));
        m_signalSources.push_back(g_unix_signal_add(SIGTERM, &Run::OnSignal<SIGTERM>, this));
        m_signalSources.push_back(g_unix_signal_add(SIGHUP, &Run::OnSignal<SIGHUP>, this));
        // A reader that goes away is noticed at once, not at the next write.
        m_outputWatch = g_unix_fd_add(
            STDOUT_FILENO, static_cast<GIOCondition>(G_IO_ERR | G_IO_HUP),
            [](gint, GIOCondition, gpointer data) -> gboolean {
                auto* self = static_cast<Run*>(data);
                self->m_outputWatch = 0;
                self->OutputFailed(EPIPE);
                return G_SOURCE_REMOVE;
            },
            this);
        if (m_rpc) {
            // aria2 is asked first whether it answers and takes the secret: no page is read
            // for downloads that nobody would take.
            m_rpc->Check([this](const std::string& error) {
                if (!error.empty()) {
                    ::Say(error);
                    m_batch.Stop(1);
                    return;
                }
                Begin();
            });
            g_main_loop_run(m_loop);
        } else {
            Begin();
            if (!m_over) g_main_loop_run(m_loop);
        }
        g_output = nullptr;
        for (guint source : m_signalSources) g_source_remove(source);
        if (m_outputWatch) g_source_remove(m_outputWatch);
        if (m_sendSource) g_source_remove(m_sendSource);
        m_sendSource = 0;
        g_main_loop_unref(m_loop);
        return m_status;
    }

  private:
    void Begin() {
        if (m_options.fromArguments) {
            for (const std::string& operand : m_options.operands) m_batch.AddArgument(operand);
            m_batch.EndInput();
        } else {
            m_input.arrived = [this] { TakeInput(); };
            m_input.Start();
        }
        m_batch.Advance();
    }

    template <int Signal>
    static gboolean OnSignal(gpointer data) {
        auto* self = static_cast<Run*>(data);
        // A batch already over may still wait for aria2's answers: the signal ends that too.
        if (self->m_batch.Stopped())
            self->Quit(128 + Signal);
        else
            self->m_batch.Stop(128 + Signal);
        return G_SOURCE_CONTINUE;
    }

    void TakeInput() {
        for (InputThread::Line& line : m_input.Take()) {
            switch (line.kind) {
                case InputThread::Line::Kind::kText:
                    m_batch.AddLine(line.text);
                    break;
                case InputThread::Line::Kind::kTooLong:
                    m_batch.AddTooLongLine();
                    break;
                case InputThread::Line::Kind::kFailed:
                    m_batch.EndInput(line.text);
                    break;
                case InputThread::Line::Kind::kEnd:
                    m_batch.EndInput();
                    break;
            }
        }
        m_batch.Advance();
    }

    bool WriteLine(const resolve::BatchEntry& entry) override {
        using Status = resolve::BatchEntry::Status;
        if (m_rpc) {
            // A download's line is its GID, once aria2 has given it; the lines after wait for
            // it, and so does what is said of them. Any other line goes out at once when
            // nothing waits before it.
            Waiting line{entry.where, entry.status == Status::kResolved, std::nullopt, {}};
            if (line.download) {
                if (const auto answered = m_early.find(entry.where); answered != m_early.end()) {
                    line.outcome = std::move(answered->second);
                    m_early.erase(answered);
                }
            }
            m_waiting.push_back(std::move(line));
            return WriteAnswered();
        }
        std::string line;
        if (m_options.json) {
            line = JsonLine(entry);
        } else if (m_options.aria2) {
            line = Aria2Lines(entry);
        } else if (entry.status == Status::kResolved) {
            line = entry.result + '\n';
        } else {
            line = "\n";
        }
        return WriteOut(std::move(line));
    }

    static std::string JsonLine(const resolve::BatchEntry& entry) {
        using Status = resolve::BatchEntry::Status;
        nlohmann::ordered_json object;
        object["page"] = entry.page;
        if (!entry.code.empty()) object["code"] = entry.code;
        object["status"] = resolve::BatchStatusName(entry.status);
        if (entry.status == Status::kResolved) object["address"] = entry.result;
        if (entry.status == Status::kLoadFailed) object["error"] = entry.error;
        if (entry.status == Status::kResolved && entry.session) {
            object["referer"] = entry.session->documentAddress;
            object["user_agent"] = entry.session->userAgent;
            object["cookie"] = entry.session->cookie;
        }
        return object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + '\n';
    }

    // aria2's input file: the address, then the options its download needs, each on a line of
    // its own indented by a space; a comment line for an input line that gives no download.
    // The batch has left out any value that could break a line.
    std::string Aria2Lines(const resolve::BatchEntry& entry) const {
        using Status = resolve::BatchEntry::Status;
        if (entry.status == Status::kSkipped) return "#\n";
        if (entry.status != Status::kResolved)
            return "# " + entry.where + ": " + OneLine(m_batch.Message(entry)) + '\n';
        std::string lines = entry.result + '\n';
        if (!entry.session) return lines;
        const resolve::PageSession& session = *entry.session;
        if (!session.documentAddress.empty()) lines += " referer=" + session.documentAddress + '\n';
        if (!session.userAgent.empty()) lines += " user-agent=" + session.userAgent + '\n';
        if (!session.cookie.empty()) lines += " header=Cookie: " + session.cookie + '\n';
        return lines;
    }

    // False once standard output has failed.
    bool WriteOut(std::string text) {
        if (m_outputBroken) return false;
        m_output.Write(STDOUT_FILENO, std::move(text));
        return true;
    }

    // Writes the lines waiting in order, up to the first whose GID has not come yet, each
    // followed by what is said of it: aria2's refusal of its download, then the batch's
    // messages that came after it.
    bool WriteAnswered() {
        std::size_t written = 0;
        bool ok = true;
        while (!m_waiting.empty()) {
            Waiting& next = m_waiting.front();
            if (next.download && !next.outcome) break;
            const std::string gid = next.download ? next.outcome->gid : std::string();
            if (!WriteOut(gid + '\n')) {
                ok = false;
                break;
            }
            if (next.download && gid.empty()) {
                ::Say(next.where + ": " + next.outcome->error);
                m_rpcFailed = true;
            }
            for (const std::string& message : next.said) ::Say(message);
            m_waiting.pop_front();
            ++written;
        }
        // As many more input lines are read once these are out.
        if (written) m_output.Release(written);
        return ok;
    }

    // A page has resolved: its download goes to aria2 at once (with those that resolved at
    // the same moment, in one call), whatever the lines before it are still waiting for.
    void Resolved(const resolve::BatchEntry& entry) override {
        if (!m_rpc) return;
        resolve_cli::Aria2Download download{entry.result, {}, {}, {}};
        if (entry.session) {
            download.referer = entry.session->documentAddress;
            download.userAgent = entry.session->userAgent;
            download.cookie = entry.session->cookie;
        }
        m_toSend.emplace_back(entry.where, std::move(download));
        if (m_sendSource) return;
        m_sendSource = g_idle_add(
            [](gpointer data) -> gboolean {
                auto* self = static_cast<Run*>(data);
                self->m_sendSource = 0;
                self->SendResolved();
                return G_SOURCE_REMOVE;
            },
            this);
    }

    void SendResolved() {
        std::vector<std::string> wheres;
        std::vector<resolve_cli::Aria2Download> downloads;
        for (auto& [where, download] : m_toSend) {
            wheres.push_back(std::move(where));
            downloads.push_back(std::move(download));
        }
        m_toSend.clear();
        m_rpc->Add(
            std::move(downloads), [this, wheres](std::vector<resolve_cli::Aria2Outcome> outcomes) {
                for (std::size_t i = 0; i < wheres.size(); ++i) {
                    const auto waiting =
                        std::find_if(m_waiting.begin(), m_waiting.end(),
                                     [&](const Waiting& line) { return line.where == wheres[i]; });
                    if (waiting != m_waiting.end())
                        waiting->outcome = std::move(outcomes[i]);
                    else
                        m_early[wheres[i]] = std::move(outcomes[i]);
                }
                if (!WriteAnswered()) {
                    if (!m_batch.Stopped()) m_batch.Stop(1);
                    Quit(1);
                    return;
                }
                QuitWhenDone();
            });
    }

    // What the batch says comes after the lines it has written: behind a line still waiting
    // for aria2, it waits too.
    void Say(const std::string& message) override {
        if (m_waiting.empty())
            ::Say(message);
        else
            m_waiting.back().said.push_back(message);
    }
    // The lines are in the output's queue: as many more are read once they are out. With
    // --aria2-rpc a line counts once it has left m_waiting (WriteAnswered), so that what waits,
    // for aria2 or for the reader, stays within resolve::kReadAhead lines.
    void Written(std::size_t lines) override {
        if (!m_rpc) m_output.Release(lines);
    }
    void Ended(int status) override {
        m_status = status;
        m_batchEnded = true;
        // A signal or a broken output ends the run at once; otherwise the downloads on their
        // way to aria2 get their lines first.
        if (status >= 128 || m_outputBroken) {
            Quit(status);
            return;
        }
        QuitWhenDone();
    }

    void QuitWhenDone() {
        if (!m_batchEnded || m_sendSource || !m_toSend.empty() || (m_rpc && m_rpc->Calls())) return;
        Quit(m_rpcFailed && m_status == 0 ? 1 : m_status);
    }

    // Ends the run once its output is out; a signal ends it at once, the output left as it is.
    void Quit(int status) {
        m_status = status;
        if (m_over) return;
        if (status >= 128) {
            End();
            return;
        }
        m_output.WhenDrained([this] { End(); });
    }

    void End() {
        if (m_over) return;
        m_over = true;
        g_main_loop_quit(m_loop);
    }

    // Standard output failed (its reader gone, a full disk): said once, and the run ends.
    void OutputFailed(int error) {
        if (m_outputBroken) return;
        m_outputBroken = true;
        ::Say(i18n::Format(_("cannot write standard output: %s"), std::strerror(error)));
        if (!m_batch.Stopped())
            m_batch.Stop(1);
        else if (m_status < 128)
            Quit(1);
    }

    const Options& m_options;
    resolve::BatchEngine m_engine;
    // The reader may be waiting for a line or for room until the process ends, so its state
    // lives as long as the process: it is never destroyed.
    InputThread& m_input = *new InputThread;
    OutputThread& m_output = *new OutputThread;
    int m_status = 1;
    GMainLoop* m_loop = nullptr;
    // Set once the main loop is to end (or has ended).
    bool m_over = false;
    guint m_outputWatch = 0;
    std::vector<guint> m_signalSources;
    bool m_batchEnded = false;
    bool m_outputBroken = false;
    // With --aria2-rpc: the client, the downloads resolved and not sent yet (by their
    // entry's name), the lines written by the batch and not yet out (each a download's, with
    // aria2's outcome once it has come, or not; each with what the batch said after it), and
    // the outcomes come before the batch wrote their lines.
    std::unique_ptr<resolve_cli::Aria2Rpc> m_rpc;
    std::vector<std::pair<std::string, resolve_cli::Aria2Download>> m_toSend;
    guint m_sendSource = 0;
    struct Waiting {
        std::string where;
        bool download;
        std::optional<resolve_cli::Aria2Outcome> outcome;
        std::vector<std::string> said;
    };
    std::deque<Waiting> m_waiting;
    std::map<std::string, resolve_cli::Aria2Outcome> m_early;
    bool m_rpcFailed = false;
    resolve::BatchResolver m_batch;
};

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
    std::string aria2Secret;
    if (options.aria2Rpc && !ReadAria2Secret(options.aria2SecretFile, aria2Secret)) return 1;

    if (!FitJobsToTheOpenFileLimit(options)) return 1;

    // The engine process starts (its libraries take a while to load, its display starts and
    // the sandbox is tried), and the run waits until it is ready or has said why it can't be.
    const std::shared_ptr<engine::RemoteEngine> engine = engine::RemoteEngine::Get();
    engine->Start();
    std::string problem = engine->WaitUntilReady();
    // One that ended at its start is given a second chance; what stands in its way for good
    // (its sandbox, its display, its files) is said at once.
    using engine::protocol::ProblemKind;
    if (!problem.empty() && engine->ProblemKind() == ProblemKind::kEngine)
        problem = engine->WaitUntilReady();
    if (!problem.empty()) {
        const ProblemKind kind = engine->ProblemKind();
        if (kind == ProblemKind::kModule) {
            Say(i18n::Format(_("resolve needs Tessvarn's browser engine, which is missing here "
                               "(%s); it is installed with the whole of Tessvarn (its Debian "
                               "package, or cmake --install without --component links)"),
                             problem.c_str()));
        } else if (kind == ProblemKind::kSandbox) {
            Say(i18n::Format(_("share pages cannot be opened on this system: %s"),
                             problem.c_str()));
        } else if (kind == ProblemKind::kNoXvfb) {
            Say(
                _("resolve needs an X server of its own for its hidden browser, and there is "
                  "no Xvfb to start one; install Xvfb (Debian and Ubuntu: apt install xvfb; "
                  "Fedora: dnf install xorg-x11-server-Xvfb)"));
        } else if (kind == ProblemKind::kDisplay) {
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
        Run run(options, engine, aria2Secret);
        run.Open();
        status = run.Go();
    }
    // The engine is gone, and whatever it kept, by the time the run has ended. The input thread
    // may still be waiting for a line that never comes.
    engine->End(kEngineEndsWithin);
    _exit(status);
}

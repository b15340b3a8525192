#include "resolve_cli/run.h"

#include <glib-unix.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cli/messages.h"
#include "i18n/messages.h"
#include "resolve/batch_resolver.h"
#include "resolve_cli/aria2_rpc.h"
#include "resolve_cli/glib_timer.h"
#include "resolve_cli/input_thread.h"
#include "resolve_cli/output_formats.h"
#include "resolve_cli/output_thread.h"

namespace resolve_cli {
namespace {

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
          m_engine{
              [engine]() -> std::unique_ptr<resolve::Browser> {
                  return std::make_unique<engine::RemoteBrowser>(engine, kViewWidth, kViewHeight);
              },
              []() -> std::unique_ptr<resolve::Timer> { return std::make_unique<GlibTimer>(); },
              [engine] { return engine->LostDisplay(); }},
          m_batch(options.jobs,
                  std::chrono::milliseconds(static_cast<std::chrono::milliseconds::rep>(
                      std::llround(options.timeoutSeconds * 1000))),
                  SecondsText(options.timeoutSeconds), m_engine, *this) {
        // Only the outputs that give a download's session make the batch ask for it.
        if (options.json || options.aria2 || options.aria2Rpc) m_batch.AskSessions();
        if (options.aria2Rpc) m_rpc = std::make_unique<Aria2Rpc>(*options.aria2Rpc, aria2Secret);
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
        // While the run goes on, its messages go through its output thread, in order with its
        // results. (The engine's warnings never reach them: the engine process sends its own
        // standard error to /dev/null unless G_MESSAGES_DEBUG asks for them.)
        cli::SetMessageWriter(
            [this](std::string line) { m_output.Write(STDERR_FILENO, std::move(line)); });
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
                    cli::Say(error);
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
        cli::SetMessageWriter({});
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
            line = Aria2Lines(entry, m_batch.Message(entry));
        } else {
            line = PlainLine(entry);
        }
        return WriteOut(std::move(line));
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
                cli::Say(next.where + ": " + next.outcome->error);
                m_rpcFailed = true;
            }
            for (const std::string& message : next.said) cli::Say(message);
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
        Aria2Download download{entry.result, {}, {}, {}};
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
        std::vector<Aria2Download> downloads;
        for (auto& [where, download] : m_toSend) {
            wheres.push_back(std::move(where));
            downloads.push_back(std::move(download));
        }
        m_toSend.clear();
        m_rpc->Add(std::move(downloads), [this, wheres](std::vector<Aria2Outcome> outcomes) {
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
            cli::Say(message);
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
        cli::Say(i18n::Format(_("cannot write standard output: %s"), std::strerror(error)));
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
    std::unique_ptr<Aria2Rpc> m_rpc;
    std::vector<std::pair<std::string, Aria2Download>> m_toSend;
    guint m_sendSource = 0;
    struct Waiting {
        std::string where;
        bool download;
        std::optional<Aria2Outcome> outcome;
        std::vector<std::string> said;
    };
    std::deque<Waiting> m_waiting;
    std::map<std::string, Aria2Outcome> m_early;
    bool m_rpcFailed = false;
    resolve::BatchResolver m_batch;
};

}  // namespace

int RunBatch(const Options& options, const std::shared_ptr<engine::RemoteEngine>& engine,
             const std::string& aria2Secret) {
    Run run(options, engine, aria2Secret);
    run.Open();
    return run.Go();
}

}  // namespace resolve_cli

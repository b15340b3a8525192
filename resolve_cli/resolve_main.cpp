// tessvarn-resolve: `tessvarn-links resolve`, which tessvarn-links runs in its own place (exec)
// so that the converter itself never loads a browser or GTK. Resolves share pages into their
// direct download addresses as the window does, many pages at once in one engine process
// (tessvarn-engine), on a GLib main loop: a view of the engine per job, each with the share
// workflow of the window, results written in input order as soon as they and every line
// before are known. Whatever the engine does ends at most the engine process: the pages it
// had in hand are taken again by a fresh one.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "cli/line_io.h"
#include "cli/messages.h"
#include "i18n/messages.h"
#include "resolve_cli/options.h"
#include "resolve_cli/run.h"
#include "resolve_cli/setup.h"

namespace {

// How long the engine may take to end with the run (it ends within a second of being told).
constexpr std::chrono::milliseconds kEngineEndsWithin{2000};

}  // namespace

int main(int argc, char** argv) {
    const cli::ClosedStreams closed = cli::HoldClosedStreams(false);
    i18n::SetUpMessages();
    resolve_cli::Options options;
    if (std::optional<int> status = resolve_cli::ParseArguments(argc, argv, options))
        return *status;
    // Results that nobody can take, or a list that nobody gives: no page is loaded for them.
    if (closed.out) {
        cli::Say(_("standard output is closed"));
        return 1;
    }
    if (closed.in && !options.fromArguments) {
        cli::Say(_("standard input is closed"));
        return 1;
    }
    signal(SIGPIPE, SIG_IGN);
    std::string aria2Secret;
    if (options.aria2Rpc && !resolve_cli::ReadAria2Secret(options.aria2SecretFile, aria2Secret))
        return 1;

    if (!resolve_cli::FitJobsToTheOpenFileLimit(options)) return 1;

    // The engine process starts, and the run waits until it is ready or has said why it can't
    // be.
    const std::shared_ptr<engine::RemoteEngine> engine = resolve_cli::StartEngine();
    if (!engine) return 1;

    const int status = resolve_cli::RunBatch(options, engine, aria2Secret);
    // The engine is gone, and whatever it kept, by the time the run has ended. The input thread
    // may still be waiting for a line that never comes.
    engine->End(kEngineEndsWithin);
    _exit(status);
}

/*
 * Settles what a batch run needs before any page is opened: a secret string, a job count that fits
 * the process's descriptor limit, and a running engine. The three functions share no state of
 * their own; they pass results through their reference parameters or the returned pointer. Each
 * prints its own failure through Say and then returns false or null, so a caller needs only to
 * stop. Since a child process inherits its limits when it is started, the limit has to be raised
 * before the engine starts.
 */
#include "resolve_cli/setup.h"

#include <sys/resource.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "cli/messages.h"
#include "engine/protocol/protocol.h"
#include "i18n/messages.h"

namespace resolve_cli {
namespace {

using cli::Say;

// The soft open-file limit is raised to this (or to the hard limit, when lower), as browsers
// raise theirs, when it is below: no further, since some programs close every descriptor that
// the limit allows before they start another, which takes long under a limit of millions.
constexpr rlim_t kRaisedOpenFiles = 8192;

}  // namespace

// A given file takes full precedence: when it can't be read, the environment is not tried instead.
bool ReadAria2Secret(const std::optional<std::string>& file, std::string& secret) {
    if (!file) {
        const char* given = std::getenv("ARIA2_RPC_SECRET");
        secret = given ? given : "";
        return true;
    }
    std::ifstream in(*file, std::ios::binary);
    if (in) std::getline(in, secret);
    // The fail bit is not tested, since getline also sets it on an empty file, which counts as an
    // empty secret and not as an error.
    if (!in.is_open() || in.bad()) {
        Say(i18n::Format(_("cannot read the secret file %1$s: %2$s"), file->c_str(),
                         std::strerror(errno)));
        return false;
    }
    // getline drops only the line feed, so a file with "abc\r\n" leaves "abc\r" here.
    if (!secret.empty() && secret.back() == '\r') secret.pop_back();
    return true;
}

bool FitJobsToTheOpenFileLimit(Options& options) {
    rlimit limit = {};
    // With no limit known, or none set, the jobs stay as asked.
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return true;
    const rlim_t wanted =
        std::max<rlim_t>(kRaisedOpenFiles, engine::RemoteEngine::DescriptorsFor(options.jobs));
    // With a soft limit of 1024 and a hard one of 4096, the soft limit becomes 4096; with a hard
    // one of 1048576 it becomes 8192, or more if the jobs need it.
    if (limit.rlim_cur < wanted && limit.rlim_cur < limit.rlim_max) {
        rlimit raised = limit;
        raised.rlim_cur = std::min(limit.rlim_max, wanted);
        // `limit` changes only on success, so the count below rests on the limit really in force.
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
    // Reached only with 1 <= allowed < jobs, so the count is lowered, never raised.
    options.jobs = allowed;
    return true;
}

std::shared_ptr<engine::RemoteEngine> StartEngine() {
    const std::shared_ptr<engine::RemoteEngine> engine = engine::RemoteEngine::Get();
    engine->Start();
    std::string problem = engine->WaitUntilReady();
    // One that ended at its start is given a second chance; what stands in its way for good
    // (its sandbox, its display, its files) is said at once.
    using engine::protocol::ProblemKind;
    if (!problem.empty() && engine->ProblemKind() == ProblemKind::kEngine)
        problem = engine->WaitUntilReady();
    if (!problem.empty()) {
        // Asked afresh, because the second wait may have failed for another reason than the first.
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
        return nullptr;
    }
    return engine;
}

}  // namespace resolve_cli

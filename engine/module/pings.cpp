// Whether a page's process still answers, and the network process under a navigation: pings
// that find out, and what the program is told of it.

#include <signal.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <string>

#include "engine/module/browser.h"
#include "engine/module/webkit_module_abi.h"

namespace tessvarn_webkit {

// Runs an empty script in the view's page, in the world of our own; `done` gets `browser`, which
// is kept alive until then, and must finish with FinishEmptyScript.
void RunEmptyScript(TessvarnBrowser* browser, GAsyncReadyCallback done) {
    ++browser->references;
    webkit_web_view_evaluate_javascript(browser->view, "0", -1, kWorld, nullptr,
                                        browser->cancellable, done, browser);
}

void OnPingAnswered(GObject* source, GAsyncResult* result, gpointer data) {
    // The process is not stuck on this ping any more (a process that ended answers with an
    // error, and the next one starts fresh).
    FinishEmptyScript(source, result, data, [](TessvarnBrowser* browser) {
        if (!browser->alive) return;
        browser->pings.outstanding = false;
        if (browser->pings.overdue) {
            browser->pings.overdue = false;
            ReportSoon(browser);
        }
    });
}

void PingNetwork(TessvarnBrowser* browser, gint64 now);
void RenavigateSoon(TessvarnBrowser* browser, gint64 now);

gboolean OnPingTimer(gpointer data) {
    auto* browser = static_cast<TessvarnBrowser*>(data);
    const gint64 now = g_get_monotonic_time();
    // The time this timer came late by, the main loop held elsewhere, does not count against
    // the processes: their answers may be waiting in the loop's queue, behind this timer.
    const gint64 late = browser->pings.timerRanAt
                            ? now - browser->pings.timerRanAt - gint64{kPingCheckMs} * 1000
                            : 0;
    browser->pings.timerRanAt = now;
    if (late > gint64{kPingCheckMs} * 1000) {
        if (browser->pings.outstanding) browser->pings.sentAt += late;
        if (browser->network.pingOutstanding) browser->network.pingSentAt += late;
        return G_SOURCE_CONTINUE;
    }
    if (browser->pings.outstanding) {
        if (!browser->pings.overdue &&
            now - browser->pings.sentAt >= gint64{kTessvarnUnresponsiveAfterMs} * 1000) {
            browser->pings.overdue = true;
            ReportSoon(browser);
        }
    } else if (now - browser->pings.sentAt >= gint64{kPingEveryMs} * 1000) {
        browser->pings.outstanding = true;
        browser->pings.sentAt = now;
        RunEmptyScript(browser, OnPingAnswered);
    }
    PingNetwork(browser, now);
    return G_SOURCE_CONTINUE;
}

// The engine starts a fresh network process when the next load needs one; the one that ended
// has failed the navigation under way by then, which is not reported.
constexpr guint kRenavigateAfterMs = 300;
// A navigation sent again so soon may still reach the process that is going, whose end the
// engine has not seen yet, and fail: within this long of the end it goes again, this often
// at most (a load whose own network process is seen to have ended goes again however often).
constexpr gint64 kNetworkEndWindowUs = 10'000'000;
constexpr int kMostRenavigations = 3;
// When the engine last ended a network process (g_get_monotonic_time).
gint64 g_networkEndedAt = 0;

// The time the engine's network processes have run or waited to run (ScheduledNs), and
// whether one of them is ready to run this moment.
unsigned long long NetworkScheduledNs(bool& wantsToRun) {
    unsigned long long scheduled = 0;
    wantsToRun = false;
    for (const FoundProcess& process : EngineProcesses())
        if (process.kind == EngineProcess::kNetwork) {
            bool wants = false;
            scheduled += ScheduledNs(process.pid, wants);
            wantsToRun = wantsToRun || wants;
        }
    return scheduled;
}

void PingNetwork(TessvarnBrowser* browser, gint64 now) {
    if (browser->pendingAddress.empty() || browser->network.renavigateSource) return;
    if (!browser->network.pingOutstanding) {
        if (now - browser->network.pingSentAt < gint64{kPingEveryMs} * 1000) return;
        browser->network.pingOutstanding = true;
        browser->network.pingSentAt = now;
        if (!browser->network.atLoad) browser->network.atLoad = RunningNetworkProcess();
        LookAtTheCookies(
            browser, [](TessvarnBrowser* browser) { browser->network.pingOutstanding = false; });
        return;
    }
    const gint64 waited = now - browser->network.pingSentAt;
    if (waited < gint64{kNetworkUnresponsiveAfterMs} * 1000) return;
    if (waited < gint64{kNetworkBusyLimitMs} * 1000) {
        const bool looked = browser->network.cpuSeenAt > browser->network.pingSentAt;
        if (looked && now - browser->network.cpuSeenAt < gint64{kNetworkStillAfterMs} * 1000)
            return;
        bool wantsToRun = false;
        const unsigned long long cpu = NetworkScheduledNs(wantsToRun);
        const bool working = !looked || wantsToRun || cpu != browser->network.cpuSeen;
        browser->network.cpuSeen = cpu;
        browser->network.cpuSeenAt = now;
        if (working) return;
    }
    // The views share their context's network process: the one that stopped answering holds
    // up every navigation that waits on it, and each goes again on the fresh one.
    g_networkEndedAt = now;
    for (const FoundProcess& process : EngineProcesses())
        if (process.kind == EngineProcess::kNetwork) kill(process.pid, SIGKILL);
    for (TessvarnBrowser* waiting : LiveBrowsers())
        if (!waiting->pendingAddress.empty() && !waiting->network.renavigateSource)
            RenavigateSoon(waiting, now);
}

bool NetworkAtLoadEnded(const TessvarnBrowser* browser);

// Loads the navigation under way again once the engine has seen its network process go.
void RenavigateSoon(TessvarnBrowser* browser, gint64 now) {
    ++browser->network.renavigations;
    browser->network.pingSentAt = now;
    // What the failing load reports until the navigation starts again is not the program's.
    browser->awaitingStart = true;
    ++browser->references;
    browser->network.renavigateSource = g_timeout_add(
        // Each try waits four times as long as the one before (0.3, 1.2, 4.8 s, then 4.8 s
        // each): what ends the processes of a crowded machine tends to last a moment, not a few
        // milliseconds.
        kRenavigateAfterMs << (2 * std::min(browser->network.renavigations - 1,
                                            kMostRenavigations - 1)),
        [](gpointer data) -> gboolean {
            auto* browser = static_cast<TessvarnBrowser*>(data);
            browser->network.renavigateSource = 0;
            std::string internalError = std::move(browser->network.internalError);
            browser->network.internalError.clear();
            if (browser->alive && !internalError.empty() && !NetworkAtLoadEnded(browser)) {
                FailLoad(browser, std::move(internalError));
                Release(browser);
                return G_SOURCE_REMOVE;
            }
            // A navigation still held back is loaded in its turn, on the fresh process.
            if (browser->alive && !browser->pendingAddress.empty() && !browser->heldAddress) {
                browser->awaitingStart = true;
                LoadSent(browser);
                webkit_web_view_load_uri(browser->view, browser->pendingAddress.c_str());
            }
            Release(browser);
            return G_SOURCE_REMOVE;
        },
        browser);
}

// The engine's own failure, not the page's: what every load under way gets when the network
// process that carried it ends from outside the module (a crash, the system's memory killer).
bool IsEngineInternalError(const GError* error) {
    static const GQuark domain = g_quark_from_static_string("WebKitErrorDomain");
    constexpr gint kInternal = 300;
    return error && error->domain == domain && error->code == kInternal;
}

namespace {

// Whether `pid` has ended (it may not have been reaped yet: a zombie has ended too).
bool HasEnded(pid_t pid) {
    if (kill(pid, 0) != 0) return true;
    const char state = StateOf("/proc/" + std::to_string(pid) + "/stat");
    return state == '\0' || state == 'Z' || state == 'X';
}

// The last network process found, looked for again only once it has ended.
pid_t g_networkProcess = 0;

}  // namespace

// Whether the network process that carried the load under way has gone: the one that ran when
// it was sent, or, when none ran then and none was seen since, any (none runs now).
bool NetworkAtLoadEnded(const TessvarnBrowser* browser) {
    return browser->network.atLoad > 0 ? HasEnded(browser->network.atLoad)
                                       : RunningNetworkProcess() == 0;
}

pid_t RunningNetworkProcess() {
    if (g_networkProcess > 0 && !HasEnded(g_networkProcess)) return g_networkProcess;
    g_networkProcess = 0;
    for (const FoundProcess& process : EngineProcesses())
        if (process.kind == EngineProcess::kNetwork && !HasEnded(process.pid)) {
            g_networkProcess = process.pid;
            break;
        }
    return g_networkProcess;
}

bool RenavigateAfterNetworkEnd(TessvarnBrowser* browser, const GError* error) {
    const gint64 now = g_get_monotonic_time();
    if (browser->pendingAddress.empty() || browser->network.renavigateSource) return false;
    // What the end of the network process that carried the load fails it with. Whatever ended
    // it (the engine's watch, WebKit's own for one that seemed hung, a crash, the system's
    // memory killer), the load was lost with it; on a crowded machine that happens again and
    // again, and each time is one more try, never a line the caller loses while its deadline
    // for the page holds. Beyond the tries that any such failure gets, the next goes ahead
    // only once that process is seen to have gone (it is still ending the moment its loads
    // fail), or the failure is the page's after all.
    if (IsEngineInternalError(error)) {
        browser->network.internalError =
            browser->network.renavigations >= kMostRenavigations && error->message ? error->message
                                                                                   : "";
        RenavigateSoon(browser, now);
        return true;
    }
    if (browser->network.renavigations >= kMostRenavigations) return false;
    const bool afterOurEnd =
        browser->network.renavigations > 0 && now - g_networkEndedAt <= kNetworkEndWindowUs;
    // A network process that went on its own (on a crowded machine, more than once in a row)
    // is given as many tries as one the engine ended, each on the fresh one.
    const bool afterItsOwnEnd = IsEngineInternalError(error);
    if (!afterOurEnd && !afterItsOwnEnd) return false;
    RenavigateSoon(browser, now);
    return true;
}

bool RenavigateOnce(TessvarnBrowser* browser) {
    if (browser->network.renavigations > 0 || browser->pendingAddress.empty() ||
        browser->network.renavigateSource)
        return false;
    RenavigateSoon(browser, g_get_monotonic_time());
    return true;
}

void LookAtTheCookies(TessvarnBrowser* browser, void (*then)(TessvarnBrowser*)) {
    struct Look {
        TessvarnBrowser* browser;
        void (*then)(TessvarnBrowser*);
    };
    ++browser->references;
    webkit_website_data_manager_fetch(
        webkit_web_view_get_website_data_manager(browser->view), WEBKIT_WEBSITE_DATA_COOKIES,
        browser->cancellable,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            GList* found = webkit_website_data_manager_fetch_finish(
                WEBKIT_WEBSITE_DATA_MANAGER(source), result, nullptr);
            g_list_free_full(found, reinterpret_cast<GDestroyNotify>(webkit_website_data_unref));
            const Look look = *static_cast<Look*>(data);
            delete static_cast<Look*>(data);
            look.then(look.browser);
            Release(look.browser);
        },
        new Look{browser, then});
}

void NavigationAsked(TessvarnBrowser* browser) {
    StopRenavigating(browser);
    browser->network.renavigations = 0;
    browser->network.internalError.clear();
    // The network is looked at from the navigation's start, unless a look of the page before
    // is still unanswered: that one counts from when it was sent, or it would seem hours old.
    if (!browser->network.pingOutstanding) browser->network.pingSentAt = 0;
}

void LoadSent(TessvarnBrowser* browser) { browser->network.atLoad = RunningNetworkProcess(); }

void LoadStarted(TessvarnBrowser* browser) {
    if (!browser->network.atLoad) browser->network.atLoad = RunningNetworkProcess();
}

void PageProcessGone(TessvarnBrowser* browser) { browser->pings.overdue = false; }

void StopRenavigating(TessvarnBrowser* browser) {
    StopHeldSource(browser, browser->network.renavigateSource);
}

void StartPinging(TessvarnBrowser* browser) {
    if (browser->pings.timer) return;
    browser->pings.timerRanAt = 0;
    browser->pings.timer = g_timeout_add(kPingCheckMs, OnPingTimer, browser);
}

void OnResponsivenessChanged(GObject*, GParamSpec*, gpointer data) {
    ReportSoon(static_cast<TessvarnBrowser*>(data));
}

}  // namespace tessvarn_webkit

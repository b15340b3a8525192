// How a load goes: committed, finished, failed or replaced; parking a page that has been read,
// emptying the view's data, loading a navigation held back, and a page process that ended.

#include <webkit2/webkit2.h>

#include <cstring>
#include <string>

#include "engine/destinations.h"
#include "engine/module/browser.h"
#include "engine/module/engine_watch.h"
#include "engine/module/webkit_module_abi.h"

namespace tessvarn_webkit {

// The load under way has failed for `why` without the engine telling: the program is told as
// soon as the main loop runs.
void FailLoad(TessvarnBrowser* browser, std::string why) {
    browser->loadError = std::move(why);
    browser->loadEnd = TessvarnBrowser::LoadEnd::kReplaced;
    browser->pendingAddress.clear();
    StopRenavigating(browser);
    browser->loadFailedToReport = true;
    ReportSoon(browser);
}

void ClearData(TessvarnBrowser* browser);
void LoadHeldWhenReady(TessvarnBrowser* browser);

// How soon after the engine's watch has ended a page process for its memory the view hears
// of the end.
constexpr gint64 kMemoryEndTellsWithinUs = 2'000'000;

void OnWebProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                            gpointer data) {
    auto* browser = static_cast<TessvarnBrowser*>(data);
    // A ping to the process that ended is answered with an error by the engine.
    PageProcessGone(browser);
    DropShareCodeTry(browser);
    if (reason != WEBKIT_WEB_PROCESS_TERMINATED_BY_API) {
        const bool underALoad =
            !browser->pendingAddress.empty() && !browser->awaitingStart && !browser->parking;
        // A page that outgrew its memory while it loaded would only grow again.
        const bool overItsMemory =
            reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ||
            Watch().EndedAPageSince(g_get_monotonic_time() - kMemoryEndTellsWithinUs);
        if (underALoad && overItsMemory) {
            FailLoad(browser,
                     "the page process ended while the page loaded: the page took more "
                     "than the " +
                         std::to_string(kTessvarnPageMemoryLimitMiB) +
                         " MiB of memory a page may have");
        } else if (underALoad && !RenavigateOnce(browser)) {
            // A process that crashes, or is killed from outside, costs the page one more try
            // on a fresh one. The engine also ends it when the navigation leads somewhere it
            // does not go (a redirect to a file: address, which it tells nothing of): then the
            // second try ends the same way, and the load has failed.
            FailLoad(browser,
                     "the page process ended while the page loaded, and again on a fresh one (as "
                     "the engine ends it when a page redirects to a file: address, which it does "
                     "not follow, or when it crashes)");
        } else if (!underALoad) {
            browser->pageEndedToReport = true;
        }
    }
    ReportSoon(browser);
    // Nothing of the page runs any more; a navigation held back for its park goes ahead in a
    // fresh process, from the main loop.
    if (!browser->parkInFlight) return;
    browser->parkInFlight = false;
    browser->parking = false;
    ++browser->references;
    g_idle_add(
        [](gpointer data) -> gboolean {
            auto* browser = static_cast<TessvarnBrowser*>(data);
            ClearData(browser);
            LoadHeldWhenReady(browser);
            Release(browser);
            return G_SOURCE_REMOVE;
        },
        browser);
}

// What a parked page is replaced with.
constexpr const char* kParkedPage = "about:blank";

// Whether the page's scripts run in the view; the module's own script world runs only while
// they do.
void SetPageScripts(TessvarnBrowser* browser, bool on) {
    WebKitSettings* settings = webkit_web_view_get_settings(browser->view);
    if (webkit_settings_get_enable_javascript(settings) != on)
        webkit_settings_set_enable_javascript(settings, on);
}

// Replaces the page with the empty document, its scripts off first: none of the page's
// handlers (beforeunload, pagehide, visibilitychange, unload) runs as it goes, and nothing of
// it runs afterwards.
void ParkPage(TessvarnBrowser* browser) {
    SetPageScripts(browser, false);
    browser->parking = true;
    browser->parkInFlight = true;
    browser->parkStage = TessvarnBrowser::ParkStage::kAsked;
    webkit_web_view_load_uri(browser->view, kParkedPage);
}

// Empties the view's website data (cookies, storage, caches, whatever its pages kept), which
// are the view's own (its web context's), unless a clear is on its way.
void ClearData(TessvarnBrowser* browser) {
    if (browser->clearing || !browser->dataToClear) return;
    // The cookies of a session asked for before are read first.
    if (ClearWaitsForSessions(browser)) return;
    browser->clearing = true;
    ++browser->references;
    webkit_website_data_manager_clear(
        webkit_web_view_get_website_data_manager(browser->view), WEBKIT_WEBSITE_DATA_ALL, 0,
        browser->cancellable,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            auto* browser = static_cast<TessvarnBrowser*>(data);
            // A clear fails when the network process that held the data has ended, and the
            // data (all in its memory) with it.
            webkit_website_data_manager_clear_finish(WEBKIT_WEBSITE_DATA_MANAGER(source), result,
                                                     nullptr);
            browser->clearing = false;
            if (browser->alive) {
                browser->dataToClear = false;
                LoadHeldWhenReady(browser);
            }
            Release(browser);
        },
        browser);
}

// How long a held navigation waits on the park of the page before. A park is a load of the
// empty document in the page's own process, which a page can keep from ever finishing (its
// process starved by its own workers, its events lost); past this the process is ended, which
// parks the page as well, and the navigation goes ahead in a fresh one.
constexpr guint kParkWaitMs = 5000;

void StopWaitingOnThePark(TessvarnBrowser* browser) {
    StopHeldSource(browser, browser->parkWaitSource);
}

void WaitOnThePark(TessvarnBrowser* browser) {
    if (browser->parkWaitSource) return;
    ++browser->references;
    browser->parkWaitSource = g_timeout_add(
        kParkWaitMs,
        [](gpointer data) -> gboolean {
            auto* browser = static_cast<TessvarnBrowser*>(data);
            browser->parkWaitSource = 0;
            if (browser->alive && browser->parkInFlight && browser->heldAddress)
                webkit_web_view_terminate_web_process(browser->view);
            Release(browser);
            return G_SOURCE_REMOVE;
        },
        browser);
}

// Loads the navigation held back once the page before is over and the view's data are empty.
void LoadHeldWhenReady(TessvarnBrowser* browser) {
    if (!browser->alive || !browser->heldAddress) return;
    if (browser->parkInFlight) {
        WaitOnThePark(browser);
        return;
    }
    StopWaitingOnThePark(browser);
    // Nothing is loaded before the filter of refused requests is in the view.
    if (RequestFilterStatus() == RequestFilterState::kCompiling) return;
    if (RequestFilterStatus() == RequestFilterState::kFailed) {
        browser->heldAddress.reset();
        FailLoad(browser, RequestFilterProblem());
        return;
    }
    if (browser->dataToClear || browser->clearing) {
        ClearData(browser);
        return;
    }
    const std::string address = *std::move(browser->heldAddress);
    browser->heldAddress.reset();
    SetPageScripts(browser, true);
    browser->dataToClear = true;
    LoadSent(browser);
    webkit_web_view_load_uri(browser->view, address.c_str());
}

// The empty document of a park has finished loading: the page before is over.
void ParkFinished(TessvarnBrowser* browser) {
    browser->parkInFlight = false;
    ClearData(browser);
    LoadHeldWhenReady(browser);
}

// Whether what the view shows now is the empty document of a park while the program asked for
// another page: the park's load, whose events came late, not the page's.
bool IsParkLoad(TessvarnBrowser* browser) {
    if (!browser->parkInFlight) return false;
    const gchar* uri = webkit_web_view_get_uri(browser->view);
    return uri && std::strcmp(uri, kParkedPage) == 0 && !browser->navigatedTo.empty() &&
           browser->navigatedTo != kParkedPage;
}

// Follows the park's empty document through `event`; true when it has finished loading.
bool ParkLoadDone(TessvarnBrowser* browser, WebKitLoadEvent event) {
    if (!browser->parkInFlight) return false;
    const gchar* uri = webkit_web_view_get_uri(browser->view);
    if (!uri || std::strcmp(uri, kParkedPage) != 0) return false;
    using Stage = TessvarnBrowser::ParkStage;
    // Once the empty document has started, the page's own loads have been stopped: the view's
    // data are emptied while the empty document goes on.
    if (event == WEBKIT_LOAD_STARTED) {
        browser->parkStage = Stage::kStarted;
        ClearData(browser);
    }
    if (event == WEBKIT_LOAD_COMMITTED && browser->parkStage == Stage::kStarted)
        browser->parkStage = Stage::kCommitted;
    return event == WEBKIT_LOAD_FINISHED && browser->parkStage == Stage::kCommitted;
}

void OnLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    auto* browser = static_cast<TessvarnBrowser*>(data);
    const bool parkDone = ParkLoadDone(browser, event);
    switch (event) {
        case WEBKIT_LOAD_STARTED:
            // The empty document of a park that was asked for just before the navigation may
            // start after it was asked for: it is not the navigation's start.
            if (browser->awaitingStart && browser->pendingAddress != kParkedPage) {
                const gchar* uri = webkit_web_view_get_uri(browser->view);
                if (uri && std::strcmp(uri, kParkedPage) == 0) break;
            }
            browser->awaitingStart = false;
            // The first load of all starts the network process that carries it.
            LoadStarted(browser);
            // A share code's submission has brought its navigation (or the page went on
            // elsewhere): this load's end is what is told.
            DropShareCodeTry(browser);
            if (!browser->parking) browser->loadEnd = TessvarnBrowser::LoadEnd::kCompletes;
            break;
        case WEBKIT_LOAD_COMMITTED:
            ++browser->documentGeneration;
            if (browser->parking || browser->awaitingStart || IsParkLoad(browser)) break;
            browser->pendingAddress.clear();
            if (browser->alive && browser->events.loadCommitted)
                browser->events.loadCommitted(browser->events.context);
            break;
        case WEBKIT_LOAD_FINISHED:
            if (browser->parking || IsParkLoad(browser)) {
                // The load of the page before, which the park replaced, may end here too.
                if (parkDone) {
                    browser->parking = false;
                    ParkFinished(browser);
                }
                break;
            }
            if (!browser->alive || browser->awaitingStart) break;
            browser->pendingAddress.clear();
            switch (browser->loadEnd) {
                case TessvarnBrowser::LoadEnd::kCompletes:
                    if (TryShareCode(browser)) break;
                    if (browser->events.documentComplete)
                        browser->events.documentComplete(browser->events.context);
                    break;
                case TessvarnBrowser::LoadEnd::kFails:
                    if (browser->events.loadFailed)
                        browser->events.loadFailed(browser->events.context);
                    break;
                case TessvarnBrowser::LoadEnd::kReplaced:
                    break;
            }
            break;
        default:
            break;
    }
}

// Whether `address` is a web address: its scheme http or https.
bool IsWebAddress(const char* address) {
    const char* scheme = address ? g_uri_peek_scheme(address) : nullptr;
    const bool web =
        scheme && (std::strcmp(scheme, "http") == 0 || std::strcmp(scheme, "https") == 0);
    return web;
}

std::string RedirectRefusal(const char* scheme) {
    return std::string("the page redirects to a ") + scheme +
           ": address, which the engine does not follow";
}

gboolean OnLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar* failingAddress, GError* error,
                      gpointer data) {
    auto* browser = static_cast<TessvarnBrowser*>(data);
    // The module has failed the load itself (a redirect it refused, which the engine then ends
    // as "Frame load interrupted") and tells why from the main loop: its words stand.
    if (browser->loadFailedToReport) {
        browser->refusal.clear();
        return TRUE;
    }
    // A web page redirected to another kind of address (data:) is refused by the engine with
    // words of another refusal: named for what it is.
    if (browser->refusal.empty() && failingAddress && !IsWebAddress(failingAddress) &&
        IsWebAddress(browser->navigatedTo.c_str())) {
        if (const char* scheme = g_uri_peek_scheme(failingAddress))
            browser->refusal = RedirectRefusal(scheme);
    }
    // The engine refuses some redirects (to a file: address, say) as if the page itself were
    // on a port it never connects to; the page is not (that is refused before it is asked
    // for), so what it refused is where the page sends the view on to.
    if (browser->refusal.empty() &&
        g_error_matches(error, WEBKIT_POLICY_ERROR,
                        WEBKIT_POLICY_ERROR_CANNOT_USE_RESTRICTED_PORT) &&
        IsWebAddress(browser->navigatedTo.c_str()) &&
        engine::RefusedDestination(browser->navigatedTo).empty())
        browser->refusal =
            "the page redirects to an address of another kind, which the engine does not follow";
    // A load cancelled because a newer one took its place has not failed: the newer one goes
    // on, and its own outcome is what counts.
    const bool replaced =
        g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED);
    if (!replaced && browser->refusal.empty() && RenavigateAfterNetworkEnd(browser, error))
        return TRUE;
    if (!replaced && !browser->refusal.empty()) {
        browser->loadError = browser->refusal;
    } else if (!replaced && error && error->message) {
        browser->loadError = error->message;
    }
    browser->refusal.clear();
    if (browser->loadEnd != TessvarnBrowser::LoadEnd::kReplaced)
        browser->loadEnd =
            replaced ? TessvarnBrowser::LoadEnd::kReplaced : TessvarnBrowser::LoadEnd::kFails;
    return TRUE;  // no error page: the view keeps what it had
}

}  // namespace tessvarn_webkit

// The browser-engine module: a hidden WebKitGTK view that loads the pages the program asks
// for, reports when a page has finished and reads its links, and otherwise does nothing a
// page asks of it: it shows no window or dialog, keeps and writes nothing on disk, and grants
// no permission. It watches the page's process, which nobody can see: whether it still
// answers (a page's endless script), and its memory and the network process's, which the
// engine caps and the module holds to the limit from the first byte on. Opened with dlopen by
// engine::OpenModule; see webkit_module_abi.h.

#include <signal.h>
#include <webkit2/webkit2.h>

#include <string>
#include <vector>

#include "engine/module/browser.h"
#include "engine/module/engine_watch.h"
#include "engine/module/webkit_module_abi.h"

namespace {

using namespace tessvarn_webkit;

TessvarnBrowser* Create(const TessvarnBrowserEvents* events) {
    if (!events) return nullptr;
    WebKitWebContext* context = NewContext();
    TessvarnBrowser* browser = CreateInContext(events, context);
    g_object_unref(context);
    return browser;
}

const char* LoadError(TessvarnBrowser* browser) {
    return browser ? browser->loadError.c_str() : "";
}

void* Widget(TessvarnBrowser* browser) { return browser ? browser->view : nullptr; }

void Prepare(TessvarnBrowser* browser) {
    if (!browser || !browser->alive) return;
    // An empty script in the view's initial empty document starts the page's process, and a
    // look at the (empty, in-memory) cookie store the network process, without a navigation
    // or a request anywhere.
    LookAtTheCookies(browser, [](TessvarnBrowser*) {});
    RunEmptyScript(browser, [](GObject* source, GAsyncResult* result, gpointer data) {
        FinishEmptyScript(source, result, data, [](TessvarnBrowser*) {});
    });
}

bool Navigate(TessvarnBrowser* browser, const char* address) {
    if (!browser || !browser->alive || !address || !g_utf8_validate(address, -1, nullptr))
        return false;
    browser->parking = false;
    browser->awaitingStart = true;
    browser->navigatedTo = address;
    browser->readAddress.clear();
    browser->refusal.clear();
    browser->loadFailedToReport = false;
    NavigationAsked(browser);
    browser->pendingAddress = address;
    // Loaded once the park of the page before has finished and the view's data are empty, so
    // that the page starts with nothing of the pages before it.
    browser->parking = false;
    TryCodeOnTheNextPage(browser, true);
    browser->heldAddress = address;
    LoadHeldWhenReady(browser);
    StartPinging(browser);
    return true;
}

void EndPage(TessvarnBrowser* browser);

void Park(TessvarnBrowser* browser) {
    if (!browser || !browser->alive) return;
    // A page process that still holds half its limit after a large page would start the next
    // one with little room (the engine keeps much of what a page freed): it is ended instead,
    // which parks the page as well, and the next navigation starts a fresh one. The watch's
    // last look tells, so a park costs the main loop no look at /proc.
    if (Watch().PageOverHalf()) {
        Watch().PageEnded();
        EndPage(browser);
        return;
    }
    browser->heldAddress.reset();
    TryCodeOnTheNextPage(browser, false);
    ParkPage(browser);
}

void SetShareCode(TessvarnBrowser* browser, const char* code) {
    if (!browser || !browser->alive) return;
    SetCodeForPages(browser, code ? code : "");
}

bool IsResponsive(TessvarnBrowser* browser) { return Responsive(browser); }

void EndPage(TessvarnBrowser* browser) {
    if (!browser || !browser->alive) return;
    // Whatever the ended process was loading is over; the program knows, having asked.
    browser->loadEnd = TessvarnBrowser::LoadEnd::kReplaced;
    browser->parking = false;
    browser->parkInFlight = false;
    browser->heldAddress.reset();
    browser->pendingAddress.clear();
    TryCodeOnTheNextPage(browser, false);
    StopRenavigating(browser);
    // Stopped first, so that a navigation that has not reached the page's process yet goes too.
    webkit_web_view_stop_loading(browser->view);
    webkit_web_view_terminate_web_process(browser->view);
    PageProcessGone(browser);
    ReportSoon(browser);
}

void Destroy(TessvarnBrowser* browser) {
    if (!browser || !browser->alive) return;
    browser->alive = false;
    std::erase(LiveBrowsers(), browser);
    browser->events = {};
    if (browser->pings.timer) g_source_remove(browser->pings.timer);
    StopRenavigating(browser);
    StopWaitingOnThePark(browser);
    DropShareCodeTry(browser);
    StopHeldSource(browser, browser->reportSource);
    g_cancellable_cancel(browser->cancellable);
    g_signal_handlers_disconnect_by_data(browser->view, browser);
    webkit_web_view_stop_loading(browser->view);
    // A page stuck in a script would not see its connection close: end its process now, so
    // nothing of the engine outlives the program.
    webkit_web_view_terminate_web_process(browser->view);
    // The view's own references keep the context alive as long as the view lives.
    g_object_unref(browser->view);
    g_object_unref(browser->context);
    g_object_unref(browser->cancellable);
    browser->view = nullptr;
    browser->context = nullptr;
    browser->cancellable = nullptr;
    if (--g_liveBrowsers == 0) {
        Watch().Stop();
        // Nothing of the engine outlives its last browser, whatever state a process is in
        // (a network process that has stopped answering would not notice the end).
        for (const FoundProcess& process : EngineProcesses()) kill(process.pid, SIGKILL);
        if (!Watch().RuntimeDir().empty()) RemoveSandboxFolders(Watch().RuntimeDir(), true);
    }
    Release(browser);
}

constexpr TessvarnWebKitApi kApi = {
    kTessvarnWebKitAbiVersion,
    Create,
    Widget,
    Prepare,
    Navigate,
    RequestLinks,
    IsResponsive,
    EndPage,
    Destroy,
    Park,
    LoadError,
    SetShareCode,
    RequestSession,
};

}  // namespace

extern "C" __attribute__((visibility("default"))) const TessvarnWebKitApi* tessvarn_webkit_api() {
    return &kApi;
}

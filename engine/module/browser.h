#pragma once

// What the parts of the engine module share: the browser's state and the functions that one
// part calls in another. Internal to the module (webkit_module.cpp is its entry point).

#include <webkit2/webkit2.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/module/pings.h"
#include "engine/module/session.h"
#include "engine/module/share_code.h"
#include "engine/module/webkit_module_abi.h"
#include "engine/protocol/protocol.h"
#include "resolve/batch_limits.h"

struct TessvarnBrowser {
    TessvarnBrowserEvents events{};
    bool alive = true;
    int references = 1;  // the owner's, plus one per answer still on its way
    WebKitWebContext* context = nullptr;
    WebKitWebView* view = nullptr;
    GCancellable* cancellable = nullptr;
    // How the load under way is going to end, as far as the program is told.
    enum class LoadEnd { kCompletes, kFails, kReplaced } loadEnd = LoadEnd::kCompletes;
    // The load under way is the empty document that parks a page: the program hears nothing
    // of it.
    bool parking = false;
    // A navigation has been asked for and its load has not started yet: what the view reports
    // until then belongs to the load before (a park whose end comes after the navigation).
    bool awaitingStart = false;
    // The address of the last navigation asked for, and whether a park's empty document may
    // still be on its way (its events may come after that navigation's were asked for).
    std::string navigatedTo;
    bool parkInFlight = false;
    // How far the park's empty document has come: a load of the page before that ends after
    // the park was asked for is not the park's.
    enum class ParkStage { kAsked, kStarted, kCommitted } parkStage = ParkStage::kAsked;
    // The navigation asked for, held until the page before is over (its park has finished)
    // and the view's website data are empty again; then it is loaded.
    std::optional<std::string> heldAddress;
    // Ends the page process of a park that a held navigation has waited on too long.
    guint parkWaitSource = 0;
    // A page has had the view's website data since they were last cleared, and whether a
    // clear is on its way.
    bool dataToClear = false;
    bool clearing = false;
    // Counts committed documents, so an answer read from a later document than the one it
    // was asked for is recognised.
    std::uint64_t documentGeneration = 0;

    // Whether the page's process still answers (pings.cpp).
    tessvarn_webkit::PagePings pings;
    // What the program has been told, and whether telling it again is already on its way.
    bool reportedResponsive = true;
    guint reportSource = 0;
    bool pageEndedToReport = false;

    // The address of the navigation under way until its document has been committed. While it
    // waits, the network process is asked every kPingEveryMs for the (empty) cookies, which
    // only it answers; one that has stopped (see kNetworkUnresponsiveAfterMs) is ended, and
    // the navigation goes again on a fresh one once the engine has seen it go.
    std::string pendingAddress;
    tessvarn_webkit::NetworkWatch network;
    // Why the last failed load failed, in the engine's words.
    std::string loadError;
    // Why the module itself refused the load under way (its address, its response): told as
    // its error in place of the engine's words for the refusal.
    std::string refusal;
    // The load under way failed where the engine tells nothing of it (a destination it never
    // connects to, a page process ended by the load): the program is told so from the main loop.
    bool loadFailedToReport = false;

    // The share code and its form on the page (share_code.cpp).
    tessvarn_webkit::ShareCodeTry code;
    // The address of the document whose links were read last, since the last navigation.
    std::string readAddress;
    // The session reads under way (session.cpp).
    tessvarn_webkit::SessionReads sessions;
};

namespace tessvarn_webkit {

// The script world of our own, where the links are read and pings run: the page's scripts
// cannot reach it, so the built-ins and DOM getters used there are the engine's own, whatever
// the page has replaced in its world.
constexpr const char* kWorld = "tessvarn-link-reader";

constexpr guint kPingEveryMs = 1000;
// A network process that has not answered a ping this long, and has neither run nor waited to
// run (ScheduledNs) for a further kNetworkStillAfterMs, has stopped (a SIGSTOP, a deadlock)
// and is ended. It serves every view, so under many jobs on a busy machine it may take
// seconds to answer while it works or waits for a processor: one whose scheduled time goes up
// is ended only after kNetworkBusyLimitMs without an answer, since ending it fails the loads
// it carries.
constexpr guint kNetworkUnresponsiveAfterMs = 3000;
constexpr guint kNetworkStillAfterMs = 1000;
constexpr guint kNetworkBusyLimitMs = 60000;
// The longest value taken of a page, in bytes (UTF-8): the longest address the program takes.
// A link whose text or target is longer passes no test; a longer referer or Cookie header is
// not handed over. Longer values never leave the page's process.
constexpr std::size_t kLongestValue = resolve::kMaxPageLine;
// The most UTF-16 code units of the links of one answer, the last ones kept: about what the
// engine process sends on in one message.
constexpr std::size_t kMostLinkUnits = engine::protocol::kMaxLineBytes;
// The number of links handed over from which the memory they took is given back at once.
constexpr std::size_t kTrimAfterLinks = 10000;
constexpr guint kPingCheckMs = 250;

// A document or frame that says it is larger than this is refused before its body arrives.
// The largest share page the rules are meant to read (a million links) is about 50 MB.
constexpr guint64 kDocumentLimitBytes = guint64{96} << 20;

// The engine's processes that this program started, as /proc shows them: its children of
// the engine's kinds and theirs (the sandbox, bubblewrap, stands between the program and a
// page's process). A child of another kind (another program it started) is not looked into.
enum class EngineProcess { kPage, kNetwork, kHelper, kNone };

struct FoundProcess {
    pid_t pid;
    EngineProcess kind;
};

/// Every engine process below this program, of the kinds above.
std::vector<FoundProcess> EngineProcesses();
/// The memory `pid` holds of its own, in MiB; 0 when it is gone.
unsigned long OwnMemoryMiB(pid_t pid);
/// The CPU time `pid` has used, in clock ticks; 0 when it is gone.
unsigned long long CpuTicks(pid_t pid);
/// The state (R, S, D, Z, ...) of the process or thread whose stat file is `statFile`
/// (/proc/PID/stat, /proc/PID/task/TID/stat); '\0' when it is gone.
char StateOf(const std::string& statFile);
/// The time, in nanoseconds, that `pid`'s threads have run and have waited to run (ready, but
/// every processor taken): it grows while the process works, however busy the machine, and
/// stands still only while it sleeps or stands stopped. Where the kernel keeps no such
/// figure, the CPU time it has used. 0 when it is gone. `wantsToRun`: whether a thread of it
/// runs or is ready to run this moment (waiting for a processor, whose time counts only once
/// it has one).
unsigned long long ScheduledNs(pid_t pid, bool& wantsToRun);
/// Removes the sandbox folders of this program's page processes that have ended, or all of
/// them (`all`).
void RemoveSandboxFolders(const std::string& runtime, bool all);

// The browsers of the module that live, a browser's references, and what the program is
// told of it from the main loop (lifetime.cpp).
extern int g_liveBrowsers;
/// The browsers that live (made and not destroyed yet), in the order they were made.
std::vector<TessvarnBrowser*>& LiveBrowsers();
void Release(TessvarnBrowser* browser);
/// Removes `source`, a timeout of `browser`'s that holds a reference to it, if it is pending,
/// and gives that reference back.
inline void StopHeldSource(TessvarnBrowser* browser, guint& source) {
    if (!source) return;
    g_source_remove(source);
    source = 0;
    Release(browser);
}
bool Responsive(TessvarnBrowser* browser);
void ReportSoon(TessvarnBrowser* browser);

// The web features no share page needs (features.cpp).
void SwitchOffUnneeded(WebKitSettings* settings);

// Pings (pings.cpp).
void RunEmptyScript(TessvarnBrowser* browser, GAsyncReadyCallback done);
// Takes the empty script's answer (answered, failed or cancelled alike) and gives back the
// reference RunEmptyScript took, after `then`.
template <typename Then>
void FinishEmptyScript(GObject* source, GAsyncResult* result, gpointer data, Then then) {
    if (JSCValue* value =
            webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, nullptr))
        g_object_unref(value);
    auto* browser = static_cast<TessvarnBrowser*>(data);
    then(browser);
    Release(browser);
}
void StopRenavigating(TessvarnBrowser* browser);
// Load states (load_state.cpp): no more waiting on a park for a held navigation.
void StopWaitingOnThePark(TessvarnBrowser* browser);
// Whether a failed load (`error`) is one that the end of a network process took, one that
// stopped answering or one that ended on its own: its navigation then goes again, and the
// failure is not the page's.
bool RenavigateAfterNetworkEnd(TessvarnBrowser* browser, const GError* error);
// Loads the navigation under way again, on a fresh process, unless it has gone again already.
bool RenavigateOnce(TessvarnBrowser* browser);
// The network process that runs now, 0 when there is none (the engine starts it for the first
// load that needs one).
pid_t RunningNetworkProcess();
void StartPinging(TessvarnBrowser* browser);
void OnResponsivenessChanged(GObject*, GParamSpec*, gpointer data);

// Refusals (refusals.cpp).
/// How the filter of the pages' requests to refused hosts stands: a view loads nothing before
/// it is in place, nor when it could not be made (RequestFilterProblem says why).
enum class RequestFilterState { kNone, kCompiling, kReady, kFailed };
/// Puts the filter in `browser`'s view, or starts making it (once a process), after which each
/// live view gets it and loads what it holds (LoadHeldWhenReady).
void PrepareRequestFilter(TessvarnBrowser* browser);
RequestFilterState RequestFilterStatus();
const std::string& RequestFilterProblem();
GtkWidget* OnCreate(WebKitWebView*, WebKitNavigationAction*, gpointer);
gboolean OnScriptDialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer);
gboolean OnPermissionRequest(WebKitWebView*, WebKitPermissionRequest* request, gpointer);
gboolean OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                        WebKitPolicyDecisionType type, gpointer data);
gboolean OnDecideDestination(WebKitDownload* download, gchar*, gpointer);
void OnDownloadStarted(WebKitWebContext*, WebKitDownload* download, gpointer);
gboolean OnRefuse(WebKitWebView*, gpointer);
gboolean OnFileChooser(WebKitWebView*, WebKitFileChooserRequest* request, gpointer);
gboolean OnAuthenticate(WebKitWebView*, WebKitAuthenticationRequest* request, gpointer);
gboolean OnRefuseWithArgument(WebKitWebView*, gpointer, gpointer);
gboolean OnDraw(GtkWidget*, cairo_t*, gpointer);
gboolean OnColorChooser(WebKitWebView*, WebKitColorChooserRequest* request, gpointer);
gboolean OnOptionMenu(WebKitWebView*, WebKitOptionMenu* menu, GdkEvent*, GdkRectangle*, gpointer);

// The load under way (load_state.cpp).
void FailLoad(TessvarnBrowser* browser, std::string why);
void OnWebProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                            gpointer data);
void ParkPage(TessvarnBrowser* browser);
void ClearData(TessvarnBrowser* browser);
void LoadHeldWhenReady(TessvarnBrowser* browser);
void OnLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data);
bool IsWebAddress(const char* address);
/// Why a web page that sends the view on to an address of `scheme` is not followed, in words.
std::string RedirectRefusal(const char* scheme);
gboolean OnLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar* failingAddress, GError* error,
                      gpointer data);

// Share codes (share_code.cpp).
/// Tries the navigation's share code on the page that has just completed; true when that
/// goes on (documentComplete comes later, from the main loop), false when there is none.
bool TryShareCode(TessvarnBrowser* browser);
/// A load has started, or the page is going: a try under way is over, and its document's
/// completion is not told by it.
void DropShareCodeTry(TessvarnBrowser* browser);
/// Whether the navigation of `action` would take the share code filled in the view's document
/// off the site of the page it was filled in: a form of that document sent elsewhere (whatever
/// its scripts set as it went), or its post redirected elsewhere. The caller then ignores it;
/// the try under way ends with the page as it stands, or the load redirected fails.
bool RefuseCodeLeavingSite(TessvarnBrowser* browser, WebKitNavigationAction* action);

// Reading links (link_reading.cpp).
void RequestLinks(TessvarnBrowser* browser, std::uint64_t requestId, TessvarnLinkTest test,
                  const char16_t* value, std::size_t valueLength);

// The session of the page read (session.cpp).
void RequestSession(TessvarnBrowser* browser, std::uint64_t requestId, const char* address);
/// `address` (a web address as the engine writes it) as a browser sends it as a Referer
/// header: without the user name and password of its authority, and without its fragment.
std::string RefererOf(std::string_view address);

// The view and its context (context.cpp).
WebKitWebContext* NewContext();
TessvarnBrowser* CreateInContext(const TessvarnBrowserEvents* events, WebKitWebContext* context);

}  // namespace tessvarn_webkit

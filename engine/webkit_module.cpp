// The browser-engine module: a hidden WebKitGTK view that loads the pages the program asks
// for, reports when a page has finished and reads its links, and otherwise does nothing a
// page asks of it: it shows no window or dialog, keeps and writes nothing on disk, and grants
// no permission. It watches the page's process, which nobody can see: whether it still
// answers (a page's endless script), and its memory and the network process's, which the
// engine caps and the module holds to the limit from the first byte on. Opened with dlopen by
// engine::OpenModule; see webkit_module_abi.h.

#include <dirent.h>
#include <malloc.h>
#include <signal.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "encoding/text_conversion.h"
#include "engine/webkit_module_abi.h"

struct TessvarnBrowser {
    TessvarnBrowserEvents events{};
    bool alive = true;
    int references = 1;  // the owner's, plus one per answer still on its way
    WebKitWebContext* context = nullptr;
    WebKitWebView* view = nullptr;
    GCancellable* cancellable = nullptr;
    // How the load under way is going to end, as far as the program is told.
    enum class LoadEnd { Completes, Fails, Replaced } loadEnd = LoadEnd::Completes;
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
    enum class ParkStage { Asked, Started, Committed } parkStage = ParkStage::Asked;
    // The navigation asked for, held until the page before is over (its park has finished)
    // and the view's website data are empty again; then it is loaded.
    std::optional<std::string> heldAddress;
    // A page has had the view's website data since they were last cleared, and whether a
    // clear is on its way.
    bool dataToClear = false;
    bool clearing = false;
    // Counts committed documents, so an answer read from a later document than the one it
    // was asked for is recognised.
    std::uint64_t documentGeneration = 0;

    // The page's process is asked to run an empty script every kPingEveryMs once a navigation
    // has been asked for; a ping without an answer for kTessvarnUnresponsiveAfterMs makes the
    // process unresponsive, as does the engine's own judgement.
    guint pingTimer = 0;
    // When the ping timer last ran: the program's main loop may itself have been held (the
    // engine waits there for its processes, e.g. while one starts), and a ping whose answer
    // could not be taken meanwhile has not gone unanswered for that time.
    gint64 pingTimerRanAt = 0;
    bool pingOutstanding = false;
    gint64 pingSentAt = 0;
    bool pingOverdue = false;
    // What the program has been told, and whether telling it again is already on its way.
    bool reportedResponsive = true;
    guint reportSource = 0;
    bool pageEndedToReport = false;

    // The address of the navigation under way until its document has been committed. While it
    // waits, the network process is asked every kPingEveryMs for the (empty) cookies, which
    // only it answers; one that has not answered for kTessvarnUnresponsiveAfterMs is ended,
    // and the navigation goes again on a fresh one once the engine has seen it go.
    std::string pendingAddress;
    bool networkPingOutstanding = false;
    gint64 networkPingSentAt = 0;
    guint renavigateSource = 0;
    // Why the last failed load failed, in the engine's words.
    std::string loadError;
    // Why the module itself refused the load under way (its address, its response): told as
    // its error in place of the engine's words for the refusal.
    std::string refusal;
    // Why the load under way goes nowhere the engine follows, once a redirect has said so.
    std::string redirectedAway;
    // The load under way failed where the engine tells nothing of it (a destination it never
    // connects to, a page process ended by the load): the program is told so from the main loop.
    bool loadFailedToReport = false;
};

namespace {

// The script world of our own: the page's scripts cannot reach it, so the built-ins and DOM
// getters used below are the engine's own, whatever the page has replaced in its world.
constexpr const char* kWorld = "tessvarn-links";

// The body of the function that reads the links collection of the top-level document, once,
// every link in order, and answers with those that pass the test: their innerText and href,
// one after the other in one flat array of strings. Its arguments: `test`, "text" (the text
// equals `value`) or "href" (the target contains `value`), and `value`.
// Only the qualifying links cross over to the program, so a page of a million links costs the
// program nothing but their count. innerText makes the engine lay the page out, so it is read
// only where the test needs it. Lone surrogates become U+FFFD so the answer is valid UTF-8;
// the test itself runs on the texts as the page has them, which for the tests' values (no
// surrogates, no U+FFFD) gives the same answer.
constexpr const char* kReadLinks = R"JS(
const wellFormed = (s) => (typeof s === "string" ? s.toWellFormed() : "");
const links = document.links;
const count = links ? links.length : 0;
const out = [];
for (let k = 0; k < count; ++k) {
  const link = links.item(k);
  const passes = test === "text" ? link.innerText === value
                        : typeof link.href === "string" && link.href.includes(value);
  if (passes) out.push(wellFormed(link.innerText), wellFormed(link.href));
}
return JSON.stringify(out);
)JS";

// What a page may use is what a share page needs to lay out its links and run its scripts
// (the document, its frames, scripts, timers, dedicated workers, and storage that lives as long
// as the page: cookies, localStorage, sessionStorage, IndexedDB, emptied before each navigation).
// Everything below is off: it makes sound, reaches the desktop or devices, sends requests of its
// own or outlives the page. A page that tries one finds it missing, as in a browser without it.
// Settings are WebKitSettings properties; features are identifiers of the engine's feature list,
// whose names differ between versions: one the engine does not know is left alone.
enum class Switch { Setting, Feature };
struct SwitchedOff {
    Switch kind;
    const char* name;
    const char* why;
};
constexpr SwitchedOff kSwitchedOff[] = {
    {Switch::Setting, "enable-media", "<audio> and <video> play sound"},
    {Switch::Setting, "enable-webaudio", "Web Audio makes sound"},
    {Switch::Setting, "enable-mediasource", "streams media into a player that is off"},
    {Switch::Setting, "enable-encrypted-media", "DRM modules, for media that is off"},
    {Switch::Setting, "enable-media-capabilities", "questions about media, which is off"},
    {Switch::Setting, "enable-media-stream", "camera, microphone and screen capture"},
    {Switch::Setting, "enable-webrtc", "connections to any peer, outside the page's loads"},
    {Switch::Setting, "enable-webgl", "GPU drawing, in software here: costly, no link needs it"},
    {Switch::Setting, "enable-dns-prefetching", "looks up hosts the page never loads"},
    {Switch::Setting, "enable-developer-extras", "the inspector, a window of its own"},
    {Switch::Setting, "javascript-can-access-clipboard", "the desktop's clipboard"},
    {Switch::Setting, "enable-fullscreen", "takes the person's screen"},
    {Switch::Setting, "enable-write-console-messages-to-stdout",
     "the page's console on our standard output, which carries resolve's results"},
    {Switch::Setting, "enable-page-cache", "the view never goes back: a page goes when left"},
    {Switch::Feature, "SpeechSynthesisAPI", "speaks aloud"},
    {Switch::Feature, "SpeechRecognition", "listens to the microphone"},
    {Switch::Feature, "AudioDescriptions", "spoken descriptions of media"},
    {Switch::Feature, "ExtendedAudioDescriptions", "spoken descriptions of media"},
    {Switch::Feature, "MediaSession", "controls media on the desktop"},
    {Switch::Feature, "MediaRecorder", "records media"},
    {Switch::Feature, "ManagedMediaSource", "streams media into a player that is off"},
    {Switch::Feature, "MediaDevices", "lists the machine's cameras, microphones, speakers"},
    {Switch::Feature, "ScreenCapture", "captures the person's screen"},
    {Switch::Feature, "WebCodecsAudio", "media codecs, for media that is off"},
    {Switch::Feature, "WebCodecsVideo", "media codecs, for media that is off"},
    {Switch::Feature, "ServiceWorkers",
     "runs after its page is gone and takes the next one's loads"},
    {Switch::Feature, "ServiceWorkerNavigationPreload", "part of service workers"},
    {Switch::Feature, "SharedWorker", "a worker that outlives its page"},
    {Switch::Feature, "BackgroundFetchAPI", "downloads after its page is gone"},
    {Switch::Feature, "PushAPI", "messages from a server after the page is gone"},
    {Switch::Feature, "Notifications", "desktop notifications"},
    {Switch::Feature, "NotificationEvent", "part of notifications"},
    {Switch::Feature, "BeaconAPI", "requests that outlive their page"},
    {Switch::Feature, "PrivateClickMeasurement", "reports sent after the page is gone"},
    {Switch::Feature, "BroadcastChannel", "messages to other pages"},
    {Switch::Feature, "WebLocksAPI", "locks shared with other pages"},
    {Switch::Feature, "GeolocationAPI", "the machine's location"},
    {Switch::Feature, "Gamepads", "devices on the machine"},
    {Switch::Feature, "WebShare", "the desktop's share dialog"},
    {Switch::Feature, "WebShareFileAPI", "the desktop's share dialog"},
    {Switch::Feature, "ScreenWakeLockAPI", "keeps the person's screen on"},
    {Switch::Feature, "AsyncClipboardAPI", "the desktop's clipboard"},
    {Switch::Feature, "PointerLock", "takes the person's pointer"},
    {Switch::Feature, "ScreenOrientationLockingAPI", "the device's screen"},
    {Switch::Feature, "ContactPickerAPI", "the person's contacts"},
    {Switch::Feature, "AppBadge", "a badge on the desktop"},
    {Switch::Feature, "WebXR", "virtual reality devices"},
    {Switch::Feature, "PaymentRequest", "the desktop's payment dialog"},
    {Switch::Feature, "WebGPU", "GPU access"},
    {Switch::Feature, "WebTransport", "connections outside the page's loads"},
};

// Sets the table's switches off in `settings`.
void SwitchOffUnneeded(WebKitSettings* settings) {
    // The engine's feature list, made once; it is the same for every view.
    static WebKitFeatureList* const features = webkit_settings_get_all_features();
    for (const SwitchedOff& row : kSwitchedOff) {
        if (row.kind == Switch::Setting) {
            GParamSpec* property =
                g_object_class_find_property(G_OBJECT_GET_CLASS(settings), row.name);
            if (property && property->value_type == G_TYPE_BOOLEAN)
                g_object_set(settings, row.name, FALSE, nullptr);
            continue;
        }
        for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
            WebKitFeature* feature = webkit_feature_list_get(features, i);
            if (std::strcmp(webkit_feature_get_identifier(feature), row.name) == 0)
                webkit_settings_set_feature_enabled(settings, feature, FALSE);
        }
    }
}

constexpr guint kPingEveryMs = 1000;
// The number of links handed over from which the memory they took is given back at once.
constexpr std::size_t kTrimAfterLinks = 10000;
constexpr guint kPingCheckMs = 250;

// A document or frame that says it is larger than this is refused before its body arrives.
// The largest share page the rules are meant to read (a million links) is about 50 MB.
constexpr guint64 kDocumentLimitBytes = guint64{96} << 20;

// The engine's processes that this program started, as /proc shows them: its children of
// the engine's kinds and theirs (the sandbox, bubblewrap, stands between the program and a
// page's process). A child of another kind (another program it started) is not looked into.
enum class EngineProcess { Page, Network, Helper, None };

EngineProcess KindOf(pid_t pid) {
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(comm, name);
    // The kernel keeps the first 15 bytes of a command's name.
    if (name == "WebKitWebProces") return EngineProcess::Page;
    if (name == "WebKitNetworkPr") return EngineProcess::Network;
    if (name == "bwrap" || name == "xdg-dbus-proxy" || name.starts_with("WebKit"))
        return EngineProcess::Helper;
    return EngineProcess::None;
}

void AppendChildren(pid_t pid, std::vector<pid_t>& out) {
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR* dir = opendir(tasks.c_str());
    if (!dir) return;
    while (dirent* entry = readdir(dir)) {
        if (entry->d_name[0] == '.') continue;
        std::ifstream children(tasks + "/" + entry->d_name + "/children");
        pid_t child = 0;
        while (children >> child) out.push_back(child);
    }
    closedir(dir);
}

struct FoundProcess {
    pid_t pid;
    EngineProcess kind;
};

std::vector<FoundProcess> EngineProcesses() {
    std::vector<FoundProcess> found;
    std::vector<pid_t> todo;
    AppendChildren(getpid(), todo);
    while (!todo.empty()) {
        const pid_t pid = todo.back();
        todo.pop_back();
        const EngineProcess kind = KindOf(pid);
        if (kind == EngineProcess::None) continue;
        found.push_back({pid, kind});
        AppendChildren(pid, todo);
    }
    return found;
}

// The memory a process holds of its own (its anonymous memory: heaps, not the libraries and
// files it shares with others), as the engine counts it against a limit, in MiB; 0 when the
// process is gone. Read from statm, which costs the same whatever the process's size.
unsigned long OwnMemoryMiB(pid_t pid) {
    std::ifstream statm("/proc/" + std::to_string(pid) + "/statm");
    unsigned long size = 0, resident = 0, shared = 0;
    if (!(statm >> size >> resident >> shared) || shared > resident) return 0;
    return (resident - shared) * static_cast<unsigned long>(sysconf(_SC_PAGESIZE)) >> 20;
}

// Whether `pid` has ended: gone, or a zombie that its parent has not reaped yet.
bool Ended(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return true;
    const auto close = line.rfind(')');
    return close == std::string::npos || close + 2 >= line.size() || line[close + 2] == 'Z' ||
           line[close + 2] == 'X';
}

// The sandbox leaves a folder per page process under XDG_RUNTIME_DIR/.flatpak, named for this
// program's process ("webkit-PID-N"), with bwrapinfo.json telling the sandboxed process; the
// engine never removes them. Removes this program's own whose process has ended, or all of
// them (`all`) when no page process of it is left.
void RemoveSandboxFolders(const std::string& runtime, bool all) {
    const std::string ours = "webkit-" + std::to_string(getpid()) + "-";
    std::error_code error;
    for (const auto& entry :
         std::filesystem::directory_iterator(std::filesystem::path(runtime) / ".flatpak", error)) {
        const std::string name = entry.path().filename().string();
        if (!name.starts_with(ours) ||
            name.find_first_not_of("0123456789", ours.size()) != std::string::npos)
            continue;
        bool ended = all;
        if (!ended) {
            std::ifstream info(entry.path() / "bwrapinfo.json");
            const nlohmann::json parsed = nlohmann::json::parse(info, nullptr, false);
            const auto child = parsed.is_object() ? parsed.find("child-pid") : parsed.end();
            if (child == parsed.end() || !child->is_number_integer()) continue;
            ended = Ended(child->get<pid_t>());
        }
        if (ended) std::filesystem::remove_all(entry.path(), error);
    }
}

// Holds the engine's processes to their memory limits from their first byte on, and removes
// the sandbox folders of page processes that have ended, from a thread of its own (reading
// /proc never holds up the main loop) while a browser of the module lives. The engine's own
// look at a page's memory runs in the page's process and does not come while it is busy
// loading.
class EngineWatch {
  public:
    void Start(std::string runtimeDir) {
        if (m_thread.joinable()) return;
        m_runtimeDir = std::move(runtimeDir);
        m_stop = false;
        m_thread = std::thread([this] { Run(); });
    }
    void Stop() {
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_all();
        if (m_thread.joinable()) m_thread.join();
    }
    const std::string& RuntimeDir() const { return m_runtimeDir; }
    /// Whether a page process held more than half its memory limit at the last look (at most
    /// kLookEvery ago), so that parking needs no look of its own on the main loop.
    bool PageOverHalf() const { return m_pageOverHalf.load(std::memory_order_relaxed); }
    /// A page process has been ended for holding half its limit; the next look tells afresh.
    void PageEnded() { m_pageOverHalf.store(false, std::memory_order_relaxed); }

  private:
    // A page that allocates without end grows by a few hundred MiB a second.
    static constexpr std::chrono::milliseconds kLookEvery{100};
    // Every so many looks, the folders are swept.
    static constexpr int kSweepEvery = 20;

    void Run() {
        std::unique_lock lock(m_mutex);
        for (int looks = 1; !m_wake.wait_for(lock, kLookEvery, [this] { return m_stop; });
             ++looks) {
            lock.unlock();
            Look(looks % kSweepEvery == 0);
            lock.lock();
        }
    }
    void Look(bool sweep) {
        bool pageOverHalf = false;
        for (const FoundProcess& process : EngineProcesses()) {
            unsigned long limit = 0;
            if (process.kind == EngineProcess::Page) limit = kTessvarnPageMemoryLimitMiB;
            if (process.kind == EngineProcess::Network) limit = kTessvarnNetworkMemoryLimitMiB;
            if (!limit) continue;
            const unsigned long own = OwnMemoryMiB(process.pid);
            // The engine notices the end and tells the view whose process it was.
            if (own > limit) kill(process.pid, SIGKILL);
            if (process.kind == EngineProcess::Page && own > limit / 2) pageOverHalf = true;
        }
        m_pageOverHalf.store(pageOverHalf, std::memory_order_relaxed);
        if (sweep && !m_runtimeDir.empty()) RemoveSandboxFolders(m_runtimeDir, false);
    }

    std::string m_runtimeDir;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stop = false;
    std::atomic<bool> m_pageOverHalf{false};
    std::thread m_thread;
};

// Never destroyed: the module is never unloaded, and a program may end with a browser alive.
EngineWatch& Watch() {
    static auto* const watch = new EngineWatch;
    return *watch;
}
int g_liveBrowsers = 0;

void Release(TessvarnBrowser* browser) {
    if (--browser->references == 0) delete browser;
}

bool Responsive(TessvarnBrowser* browser) {
    if (!browser || !browser->alive) return true;
    return !browser->pingOverdue && webkit_web_view_get_is_web_process_responsive(browser->view);
}

// Tells the program what has changed, from the main loop of its own accord: the state may
// change inside a call into the module (ending a page), where no event may be raised.
void ReportSoon(TessvarnBrowser* browser) {
    if (!browser->alive || browser->reportSource) return;
    ++browser->references;
    browser->reportSource = g_idle_add(
        [](gpointer data) -> gboolean {
            auto* browser = static_cast<TessvarnBrowser*>(data);
            browser->reportSource = 0;
            if (browser->alive) {
                const TessvarnBrowserEvents& events = browser->events;
                if (browser->loadFailedToReport) {
                    browser->loadFailedToReport = false;
                    if (events.loadFailed) events.loadFailed(events.context);
                }
                if (browser->alive && browser->pageEndedToReport) {
                    browser->pageEndedToReport = false;
                    if (events.pageEnded) events.pageEnded(events.context);
                }
                const bool responsive = Responsive(browser);
                if (browser->alive && responsive != browser->reportedResponsive) {
                    browser->reportedResponsive = responsive;
                    if (events.responsivenessChanged)
                        events.responsivenessChanged(events.context, responsive);
                }
            }
            Release(browser);
            return G_SOURCE_REMOVE;
        },
        browser);
}

// Runs an empty script in the view's page, in the world of our own; `done` gets `browser`, which
// is kept alive until then, and must finish with FinishEmptyScript.
void RunEmptyScript(TessvarnBrowser* browser, GAsyncReadyCallback done) {
    ++browser->references;
    webkit_web_view_evaluate_javascript(browser->view, "0", -1, kWorld, nullptr,
                                        browser->cancellable, done, browser);
}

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

void OnPingAnswered(GObject* source, GAsyncResult* result, gpointer data) {
    // The process is not stuck on this ping any more (a process that ended answers with an
    // error, and the next one starts fresh).
    FinishEmptyScript(source, result, data, [](TessvarnBrowser* browser) {
        if (!browser->alive) return;
        browser->pingOutstanding = false;
        if (browser->pingOverdue) {
            browser->pingOverdue = false;
            ReportSoon(browser);
        }
    });
}

void PingNetwork(TessvarnBrowser* browser, gint64 now);

gboolean OnPingTimer(gpointer data) {
    auto* browser = static_cast<TessvarnBrowser*>(data);
    const gint64 now = g_get_monotonic_time();
    // The time this timer came late by, the main loop held elsewhere, does not count against
    // the processes: their answers may be waiting in the loop's queue, behind this timer.
    const gint64 late =
        browser->pingTimerRanAt ? now - browser->pingTimerRanAt - gint64{kPingCheckMs} * 1000 : 0;
    browser->pingTimerRanAt = now;
    if (late > gint64{kPingCheckMs} * 1000) {
        if (browser->pingOutstanding) browser->pingSentAt += late;
        if (browser->networkPingOutstanding) browser->networkPingSentAt += late;
        return G_SOURCE_CONTINUE;
    }
    if (browser->pingOutstanding) {
        if (!browser->pingOverdue &&
            now - browser->pingSentAt >= gint64{kTessvarnUnresponsiveAfterMs} * 1000) {
            browser->pingOverdue = true;
            ReportSoon(browser);
        }
    } else if (now - browser->pingSentAt >= gint64{kPingEveryMs} * 1000) {
        browser->pingOutstanding = true;
        browser->pingSentAt = now;
        RunEmptyScript(browser, OnPingAnswered);
    }
    PingNetwork(browser, now);
    return G_SOURCE_CONTINUE;
}

// The engine starts a fresh network process when the next load needs one; the one that ended
// has failed the navigation under way by then, which is not reported.
constexpr guint kRenavigateAfterMs = 300;

void PingNetwork(TessvarnBrowser* browser, gint64 now) {
    if (browser->pendingAddress.empty() || browser->renavigateSource) return;
    if (!browser->networkPingOutstanding) {
        if (now - browser->networkPingSentAt < gint64{kPingEveryMs} * 1000) return;
        browser->networkPingOutstanding = true;
        browser->networkPingSentAt = now;
        ++browser->references;
        webkit_website_data_manager_fetch(
            webkit_web_context_get_website_data_manager(browser->context),
            WEBKIT_WEBSITE_DATA_COOKIES, browser->cancellable,
            [](GObject* source, GAsyncResult* result, gpointer data) {
                GList* found = webkit_website_data_manager_fetch_finish(
                    WEBKIT_WEBSITE_DATA_MANAGER(source), result, nullptr);
                g_list_free_full(found,
                                 reinterpret_cast<GDestroyNotify>(webkit_website_data_unref));
                auto* browser = static_cast<TessvarnBrowser*>(data);
                browser->networkPingOutstanding = false;
                Release(browser);
            },
            browser);
        return;
    }
    if (now - browser->networkPingSentAt < gint64{kTessvarnUnresponsiveAfterMs} * 1000) return;
    for (const FoundProcess& process : EngineProcesses())
        if (process.kind == EngineProcess::Network) kill(process.pid, SIGKILL);
    browser->networkPingSentAt = now;
    // What the failing load reports until the navigation starts again is not the program's.
    browser->awaitingStart = true;
    ++browser->references;
    browser->renavigateSource = g_timeout_add(
        kRenavigateAfterMs,
        [](gpointer data) -> gboolean {
            auto* browser = static_cast<TessvarnBrowser*>(data);
            browser->renavigateSource = 0;
            // A navigation still held back is loaded in its turn, on the fresh process.
            if (browser->alive && !browser->pendingAddress.empty() && !browser->heldAddress) {
                browser->awaitingStart = true;
                webkit_web_view_load_uri(browser->view, browser->pendingAddress.c_str());
            }
            Release(browser);
            return G_SOURCE_REMOVE;
        },
        browser);
}

void StopRenavigating(TessvarnBrowser* browser) {
    if (!browser->renavigateSource) return;
    g_source_remove(browser->renavigateSource);
    browser->renavigateSource = 0;
    Release(browser);
}

void StartPinging(TessvarnBrowser* browser) {
    if (browser->pingTimer) return;
    browser->pingTimerRanAt = 0;
    browser->pingTimer = g_timeout_add(kPingCheckMs, OnPingTimer, browser);
}

// The load under way has failed for `why` without the engine telling: the program is told as
// soon as the main loop runs.
void FailLoad(TessvarnBrowser* browser, std::string why) {
    browser->loadError = std::move(why);
    browser->loadEnd = TessvarnBrowser::LoadEnd::Replaced;
    browser->pendingAddress.clear();
    StopRenavigating(browser);
    browser->loadFailedToReport = true;
    ReportSoon(browser);
}

// The ports that the engine never connects to for a web page (the Fetch standard's "bad
// ports", other services' ports a page could be used to reach). It replaces such a page with
// an empty document and tells nothing, which would pass for a page without links.
constexpr int kBlockedPorts[] = {
    0,    1,    7,    9,    11,   13,   15,   17,   19,   20,   21,   22,   23,   25,
    37,   42,   43,   53,   69,   77,   79,   87,   95,   101,  102,  103,  104,  109,
    110,  111,  113,  115,  117,  119,  123,  135,  137,  139,  143,  161,  179,  389,
    427,  465,  512,  513,  514,  515,  526,  530,  531,  532,  540,  548,  554,  556,
    563,  587,  601,  636,  989,  990,  993,  995,  1719, 1720, 1723, 2049, 3659, 4045,
    4190, 5060, 5061, 6000, 6566, 6665, 6666, 6667, 6668, 6669, 6679, 6697, 10080};

// Why the engine will not load `address` as a page, in words; "" when nothing stands in the
// way that it would not tell of itself.
std::string RefusedDestination(const char* address) {
    GUri* uri = g_uri_parse(address, G_URI_FLAGS_NONE, nullptr);
    if (!uri) return {};
    std::string why;
    const char* scheme = g_uri_get_scheme(uri);
    const char* host = g_uri_get_host(uri);
    const int port = g_uri_get_port(uri);
    if (scheme &&
        (g_ascii_strcasecmp(scheme, "http") == 0 || g_ascii_strcasecmp(scheme, "https") == 0)) {
        if (host && std::strcmp(host, "0.0.0.0") == 0) {
            why = std::string("the engine does not load pages from the address ") + host;
        } else if (port >= 0 && std::find(std::begin(kBlockedPorts), std::end(kBlockedPorts),
                                          port) != std::end(kBlockedPorts)) {
            why = "the engine does not load pages from port " + std::to_string(port) +
                  ", which belongs to another kind of service";
        }
    }
    g_uri_unref(uri);
    return why;
}

void OnResponsivenessChanged(GObject*, GParamSpec*, gpointer data) {
    ReportSoon(static_cast<TessvarnBrowser*>(data));
}

void ClearData(TessvarnBrowser* browser);
void LoadHeldWhenReady(TessvarnBrowser* browser);

// Whether `address` is a web address: its scheme http or https.
bool IsWebAddress(const char* address) {
    const char* scheme = address ? g_uri_peek_scheme(address) : nullptr;
    const bool web =
        scheme && (std::strcmp(scheme, "http") == 0 || std::strcmp(scheme, "https") == 0);
    return web;
}

void OnWebProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                            gpointer data) {
    auto* browser = static_cast<TessvarnBrowser*>(data);
    // A ping to the process that ended is answered with an error by the engine.
    browser->pingOverdue = false;
    if (reason != WEBKIT_WEB_PROCESS_TERMINATED_BY_API) {
        // The engine ends the page's process itself when the navigation under way leads
        // somewhere it does not go (a redirect to a file: address): that load has failed, and
        // going again would only end the same way.
        if (!browser->pendingAddress.empty() && !browser->awaitingStart && !browser->parking) {
            const gchar* uri = webkit_web_view_get_uri(browser->view);
            if (browser->redirectedAway.empty() && uri && !IsWebAddress(uri) &&
                IsWebAddress(browser->navigatedTo.c_str()))
                if (const char* scheme = g_uri_peek_scheme(uri))
                    browser->redirectedAway = std::string("the page redirects to a ") + scheme +
                                              ": address, which the engine does not follow";
            FailLoad(browser,
                     !browser->redirectedAway.empty()
                         ? browser->redirectedAway
                         : std::string("the page process ended while the page loaded (as the "
                                       "engine ends it when a page redirects to a file: "
                                       "address, which it does not follow)"));
        } else {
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

// The JSON parser hands over valid UTF-8 only; anything else would give no text.
std::u16string ToUtf16(const std::string& utf8) {
    return encoding::Utf8ToUtf16(utf8).value_or(std::u16string());
}

// Reads the script's answer, a flat JSON array of strings, straight into UTF-16 strings,
// without building a document first; anything else in the answer fails the parse.
class LinkStrings : public nlohmann::json_sax<nlohmann::json> {
  public:
    std::vector<std::u16string> strings;

    bool string(string_t& value) override {
        if (m_depth != 1) return false;
        strings.push_back(ToUtf16(value));
        return true;
    }
    bool start_array(std::size_t elements) override {
        if (m_depth++ != 0) return false;
        if (elements != static_cast<std::size_t>(-1)) strings.reserve(elements);
        return true;
    }
    bool end_array() override {
        --m_depth;
        return true;
    }
    bool null() override { return false; }
    bool boolean(bool) override { return false; }
    bool number_integer(number_integer_t) override { return false; }
    bool number_unsigned(number_unsigned_t) override { return false; }
    bool number_float(number_float_t, const string_t&) override { return false; }
    bool binary(binary_t&) override { return false; }
    bool start_object(std::size_t) override { return false; }
    bool key(string_t&) override { return false; }
    bool end_object() override { return false; }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        return false;
    }

  private:
    int m_depth = 0;
};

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
    browser->parkStage = TessvarnBrowser::ParkStage::Asked;
    webkit_web_view_load_uri(browser->view, kParkedPage);
}

// Empties the view's website data (cookies, storage, caches, whatever its pages kept), which
// are the view's own (its web context's), unless a clear is on its way.
void ClearData(TessvarnBrowser* browser) {
    if (browser->clearing || !browser->dataToClear) return;
    browser->clearing = true;
    ++browser->references;
    webkit_website_data_manager_clear(
        webkit_web_context_get_website_data_manager(browser->context), WEBKIT_WEBSITE_DATA_ALL, 0,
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

// Loads the navigation held back once the page before is over and the view's data are empty.
void LoadHeldWhenReady(TessvarnBrowser* browser) {
    if (!browser->alive || !browser->heldAddress || browser->parkInFlight) return;
    if (browser->dataToClear || browser->clearing) {
        ClearData(browser);
        return;
    }
    const std::string address = *std::move(browser->heldAddress);
    browser->heldAddress.reset();
    SetPageScripts(browser, true);
    browser->dataToClear = true;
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
        browser->parkStage = Stage::Started;
        ClearData(browser);
    }
    if (event == WEBKIT_LOAD_COMMITTED && browser->parkStage == Stage::Started)
        browser->parkStage = Stage::Committed;
    return event == WEBKIT_LOAD_FINISHED && browser->parkStage == Stage::Committed;
}

void OnLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    auto* browser = static_cast<TessvarnBrowser*>(data);
    const bool parkDone = ParkLoadDone(browser, event);
    switch (event) {
        case WEBKIT_LOAD_REDIRECTED:
            // Where a web page sends the view on to another kind of address, some engines end
            // the page's process before asking where it may go: named for what it is then.
            if (!browser->parking && IsWebAddress(browser->navigatedTo.c_str())) {
                const gchar* uri = webkit_web_view_get_uri(browser->view);
                const char* scheme = uri && !IsWebAddress(uri) ? g_uri_peek_scheme(uri) : nullptr;
                if (scheme)
                    browser->redirectedAway = std::string("the page redirects to a ") + scheme +
                                              ": address, which the engine does not follow";
            }
            break;
        case WEBKIT_LOAD_STARTED:
            browser->redirectedAway.clear();
            // The empty document of a park that was asked for just before the navigation may
            // start after it was asked for: it is not the navigation's start.
            if (browser->awaitingStart && browser->pendingAddress != kParkedPage) {
                const gchar* uri = webkit_web_view_get_uri(browser->view);
                if (uri && std::strcmp(uri, kParkedPage) == 0) break;
            }
            browser->awaitingStart = false;
            if (!browser->parking) browser->loadEnd = TessvarnBrowser::LoadEnd::Completes;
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
                case TessvarnBrowser::LoadEnd::Completes:
                    if (browser->events.documentComplete)
                        browser->events.documentComplete(browser->events.context);
                    break;
                case TessvarnBrowser::LoadEnd::Fails:
                    if (browser->events.loadFailed)
                        browser->events.loadFailed(browser->events.context);
                    break;
                case TessvarnBrowser::LoadEnd::Replaced:
                    break;
            }
            break;
        default:
            break;
    }
}

gboolean OnLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar* failingAddress, GError* error,
                      gpointer data) {
    auto* browser = static_cast<TessvarnBrowser*>(data);
    // A web page redirected to another kind of address (data:) is refused by the engine with
    // words of another refusal: named for what it is.
    if (browser->refusal.empty() && failingAddress && !IsWebAddress(failingAddress) &&
        IsWebAddress(browser->navigatedTo.c_str())) {
        if (const char* scheme = g_uri_peek_scheme(failingAddress))
            browser->refusal = std::string("the page redirects to a ") + scheme +
                               ": address, which the engine does not follow";
    }
    // A load cancelled because a newer one took its place has not failed: the newer one goes
    // on, and its own outcome is what counts.
    const bool replaced =
        g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED);
    if (!replaced && !browser->refusal.empty()) {
        browser->loadError = browser->refusal;
    } else if (!replaced && error && error->message) {
        browser->loadError = error->message;
    }
    browser->refusal.clear();
    if (browser->loadEnd != TessvarnBrowser::LoadEnd::Replaced)
        browser->loadEnd =
            replaced ? TessvarnBrowser::LoadEnd::Replaced : TessvarnBrowser::LoadEnd::Fails;
    return TRUE;  // no error page: the view keeps what it had
}

GtkWidget* OnCreate(WebKitWebView*, WebKitNavigationAction*, gpointer) {
    return nullptr;  // pop-up windows are refused
}

gboolean OnScriptDialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer) {
    // Handled at once with the default answers (confirm: false, prompt: no text), so the
    // page's script goes on. Leaving the page is always allowed.
    if (webkit_script_dialog_get_dialog_type(dialog) == WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM)
        webkit_script_dialog_confirm_set_confirmed(dialog, TRUE);
    return TRUE;
}

gboolean OnPermissionRequest(WebKitWebView*, WebKitPermissionRequest* request, gpointer) {
    webkit_permission_request_deny(request);
    return TRUE;
}

gboolean OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                        WebKitPolicyDecisionType type, gpointer data) {
    auto* browser = static_cast<TessvarnBrowser*>(data);
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && !browser->parking &&
        !browser->pendingAddress.empty()) {
        // The navigation asked for, or where it is redirected, before its document arrives.
        WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
            WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        const char* address =
            webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        if (address &&
            (webkit_navigation_action_is_redirect(action) || browser->pendingAddress == address)) {
            std::string why = RefusedDestination(address);
            // A share page that sends the view on to another kind of address (file:, data:)
            // is not followed: engines differ in how they refuse it, so it is refused here.
            if (why.empty() && webkit_navigation_action_is_redirect(action) &&
                !IsWebAddress(address)) {
                if (const char* scheme = g_uri_peek_scheme(address))
                    why = std::string("the page redirects to a ") + scheme +
                          ": address, which the engine does not follow";
            }
            if (!why.empty()) {
                webkit_policy_decision_ignore(decision);
                FailLoad(browser, std::move(why));
                return TRUE;
            }
        }
    }
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
        auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
        // The share page's own server says it has no page for the address (a 404) or failed
        // (a 500): whatever document comes with that is not the share page.
        WebKitURIResponse* answer = webkit_response_policy_decision_get_response(response);
        const guint status = webkit_uri_response_get_status_code(answer);
        if (webkit_response_policy_decision_is_main_frame_main_resource(response) &&
            status >= 400) {
            const char* phrase = soup_status_get_phrase(status);
            browser->refusal = "the server answered HTTP " + std::to_string(status) +
                               (phrase && *phrase ? std::string(" ") + phrase : std::string());
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
        // A response the view cannot show would become a download, and one larger than any
        // share page only costs memory: refuse them instead.
        const guint64 length = webkit_uri_response_get_content_length(answer);
        if (!webkit_response_policy_decision_is_mime_type_supported(response) ||
            length > kDocumentLimitBytes) {
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
    }
    return FALSE;  // the engine's default for everything else
}

gboolean OnDecideDestination(WebKitDownload* download, gchar*, gpointer) {
    webkit_download_cancel(download);
    return TRUE;  // no destination is ever set, so nothing can be written
}

void OnDownloadStarted(WebKitWebContext*, WebKitDownload* download, gpointer) {
    g_signal_connect(download, "decide-destination", G_CALLBACK(OnDecideDestination), nullptr);
    webkit_download_cancel(download);
}

gboolean OnRefuse(WebKitWebView*, gpointer) { return TRUE; }  // fullscreen

gboolean OnFileChooser(WebKitWebView*, WebKitFileChooserRequest* request, gpointer) {
    webkit_file_chooser_request_cancel(request);
    return TRUE;
}

gboolean OnAuthenticate(WebKitWebView*, WebKitAuthenticationRequest* request, gpointer) {
    webkit_authentication_request_cancel(request);
    return TRUE;
}

gboolean OnRefuseWithArgument(WebKitWebView*, gpointer, gpointer) {
    return TRUE;  // print dialogs, notifications, context menus: none is shown
}

// Nobody sees the page, so the view never paints it. Painting a view whose page has new
// contents on the way waits on the main loop for them (up to half a second per view and
// frame), which with many views whose page processes are busy starting or loading holds the
// program's loop for many seconds at a time.
gboolean OnDraw(GtkWidget*, cairo_t*, gpointer) { return TRUE; }

gboolean OnColorChooser(WebKitWebView*, WebKitColorChooserRequest* request, gpointer) {
    webkit_color_chooser_request_cancel(request);
    return TRUE;
}

gboolean OnOptionMenu(WebKitWebView*, WebKitOptionMenu* menu, GdkEvent*, GdkRectangle*, gpointer) {
    webkit_option_menu_close(menu);
    return TRUE;
}

struct LinksRequest {
    TessvarnBrowser* browser;
    std::uint64_t id;
    std::uint64_t generation;
};

void Answer(TessvarnBrowser* browser, std::uint64_t id, bool ok,
            const std::vector<TessvarnLinkView>& links) {
    if (!browser->alive || !browser->events.linksArrived) return;
    browser->events.linksArrived(browser->events.context, id, ok, links.data(), links.size());
}

void OnLinksRead(GObject* source, GAsyncResult* result, gpointer data) {
    auto* request = static_cast<LinksRequest*>(data);
    TessvarnBrowser* browser = request->browser;
    const std::uint64_t id = request->id;
    const bool sameDocument = request->generation == browser->documentGeneration;
    delete request;

    GError* error = nullptr;
    JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source),
                                                                            result, &error);
    gchar* json = value && jsc_value_is_string(value) ? jsc_value_to_string(value) : nullptr;
    if (value) g_object_unref(value);
    const bool cancelled = error && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
    if (error) g_error_free(error);

    std::size_t handedOver = 0;
    if (!cancelled) {
        LinkStrings parsed;
        bool ok = sameDocument && json &&
                  nlohmann::json::sax_parse(json, json + std::strlen(json), &parsed) &&
                  parsed.strings.size() % 2 == 0;
        std::vector<TessvarnLinkView> views;
        if (ok) {
            const auto& strings = parsed.strings;
            views.reserve(strings.size() / 2);
            for (std::size_t i = 0; i < strings.size(); i += 2)
                views.push_back({strings[i].data(), strings[i].size(), strings[i + 1].data(),
                                 strings[i + 1].size()});
        }
        handedOver = views.size();
        Answer(browser, id, ok, views);
    }
    g_free(json);
    // A large hand-over leaves its strings' memory (here and in the program) free but kept by
    // the allocator: given back to the system, so the window weighs what it did before.
    if (handedOver >= kTrimAfterLinks) malloc_trim(0);
    Release(browser);
}

// A web context of its own for a browser: the engine's network process, settings and data.
WebKitWebContext* NewContext() {
    // The engine sets up OpenGL in this process and in its own, and Mesa would keep a shader
    // cache under ~/.cache: shaders that pages' WebGL compiles among them. Off, before the
    // engine starts its first process (they inherit it), unless the user has set it.
    g_setenv("MESA_SHADER_CACHE_DISABLE", "true", FALSE);
    // Nobody sees the page, so its frames need no DMA-BUF hand-over from the page's process
    // (views are drawn, if ever, in software, as the hardware acceleration policy below has
    // it): without the DMA-BUF renderer the engine sets up no OpenGL display in this process
    // for its first view, a good part of the first page's start. Unless the user has set it.
    g_setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", FALSE);
    // Ephemeral: no cache, cookies, local storage or HSTS list on disk. A page process that
    // takes more than kTessvarnPageMemoryLimitMiB is ended by the engine, which looks twice a
    // second (a page that allocates without end grows by hundreds of MiB a second); it starts
    // giving memory back at half the limit and urgently at three quarters.
    WebKitMemoryPressureSettings* memory = webkit_memory_pressure_settings_new();
    webkit_memory_pressure_settings_set_memory_limit(memory, kTessvarnPageMemoryLimitMiB);
    // Each threshold must stay above the one before it: the kill one first, then downwards.
    webkit_memory_pressure_settings_set_kill_threshold(memory, 1.0);
    webkit_memory_pressure_settings_set_strict_threshold(memory, 0.75);
    webkit_memory_pressure_settings_set_conservative_threshold(memory, 0.5);
    webkit_memory_pressure_settings_set_poll_interval(memory, 0.5);
    // The network process is held to a limit of its own, set before the first one starts.
    static const bool networkLimited = [] {
        WebKitMemoryPressureSettings* network = webkit_memory_pressure_settings_new();
        webkit_memory_pressure_settings_set_memory_limit(network, kTessvarnNetworkMemoryLimitMiB);
        webkit_memory_pressure_settings_set_kill_threshold(network, 1.0);
        webkit_memory_pressure_settings_set_strict_threshold(network, 0.75);
        webkit_memory_pressure_settings_set_conservative_threshold(network, 0.5);
        webkit_memory_pressure_settings_set_poll_interval(network, 0.5);
        webkit_website_data_manager_set_memory_pressure_settings(network);
        webkit_memory_pressure_settings_free(network);
        return true;
    }();
    static_cast<void>(networkLimited);
    WebKitWebsiteDataManager* data = webkit_website_data_manager_new_ephemeral();
    auto* context =
        WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data,
                                        "memory-pressure-settings", memory, nullptr));
    g_object_unref(data);
    webkit_memory_pressure_settings_free(memory);
    // The view never goes back to a page and loads each page once: no back-forward cache of
    // whole pages, no memory cache of resources, so a page's memory goes with it.
    webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    // The pages are strangers' pages: their web process runs in the bubblewrap sandbox.
    webkit_web_context_set_sandbox_enabled(context, TRUE);
    g_signal_connect(context, "download-started", G_CALLBACK(OnDownloadStarted), nullptr);
    return context;
}

// A browser whose view lives in `context`, which it keeps a reference of.
TessvarnBrowser* CreateInContext(const TessvarnBrowserEvents* events, WebKitWebContext* context) {
    auto* browser = new TessvarnBrowser;
    browser->events = *events;
    browser->cancellable = g_cancellable_new();
    browser->context = WEBKIT_WEB_CONTEXT(g_object_ref(context));
    // The view's settings are made whole before the view: each later change goes to its page
    // process on its own.
    WebKitSettings* settings = webkit_settings_new();
    SwitchOffUnneeded(settings);
    // Nobody sees the page: it needs no compositing on the GPU (nor the GPU process and the
    // GL set-up in every page process that this brings), and is drawn, if ever, in software.
    webkit_settings_set_hardware_acceleration_policy(settings,
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    browser->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context",
                                                 browser->context, "settings", settings, nullptr));
    g_object_unref(settings);
    g_object_ref_sink(browser->view);
    // The view is never seen: it takes no keyboard focus, whoever asks for it, so that no key
    // ever reaches a page.
    gtk_widget_set_can_focus(GTK_WIDGET(browser->view), FALSE);

    const struct {
        const char* name;
        GCallback handler;
    } signals[] = {
        {"load-changed", G_CALLBACK(OnLoadChanged)},
        {"load-failed", G_CALLBACK(OnLoadFailed)},
        {"create", G_CALLBACK(OnCreate)},
        {"script-dialog", G_CALLBACK(OnScriptDialog)},
        {"permission-request", G_CALLBACK(OnPermissionRequest)},
        {"decide-policy", G_CALLBACK(OnDecidePolicy)},
        {"print", G_CALLBACK(OnRefuseWithArgument)},
        {"enter-fullscreen", G_CALLBACK(OnRefuse)},
        {"run-file-chooser", G_CALLBACK(OnFileChooser)},
        {"authenticate", G_CALLBACK(OnAuthenticate)},
        {"show-notification", G_CALLBACK(OnRefuseWithArgument)},
        {"run-color-chooser", G_CALLBACK(OnColorChooser)},
        {"show-option-menu", G_CALLBACK(OnOptionMenu)},
        {"context-menu", G_CALLBACK(OnRefuseWithArgument)},
        {"web-process-terminated", G_CALLBACK(OnWebProcessTerminated)},
        {"notify::is-web-process-responsive", G_CALLBACK(OnResponsivenessChanged)},
        {"draw", G_CALLBACK(OnDraw)},
    };
    for (const auto& signal : signals)
        g_signal_connect(browser->view, signal.name, signal.handler, browser);
    ++g_liveBrowsers;
    const char* runtimeDir = g_get_user_runtime_dir();
    Watch().Start(runtimeDir ? runtimeDir : "");
    return browser;
}

TessvarnBrowser* Create(const TessvarnBrowserEvents* events) {
    if (!events) return nullptr;
    WebKitWebContext* context = NewContext();
    TessvarnBrowser* browser = CreateInContext(events, context);
    g_object_unref(context);
    return browser;
}

TessvarnBrowser* CreateBeside(TessvarnBrowser* sibling, const TessvarnBrowserEvents* events) {
    if (!sibling || !sibling->alive) return nullptr;
    return Create(events);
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
    ++browser->references;
    webkit_website_data_manager_fetch(
        webkit_web_context_get_website_data_manager(browser->context), WEBKIT_WEBSITE_DATA_COOKIES,
        browser->cancellable,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            GList* found = webkit_website_data_manager_fetch_finish(
                WEBKIT_WEBSITE_DATA_MANAGER(source), result, nullptr);
            g_list_free_full(found, reinterpret_cast<GDestroyNotify>(webkit_website_data_unref));
            Release(static_cast<TessvarnBrowser*>(data));
        },
        browser);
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
    browser->refusal.clear();
    browser->loadFailedToReport = false;
    StopRenavigating(browser);
    browser->pendingAddress = address;
    browser->networkPingSentAt = 0;
    // Loaded once the park of the page before has finished and the view's data are empty, so
    // that the page starts with nothing of the pages before it.
    browser->parking = false;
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
    ParkPage(browser);
}

bool IsResponsive(TessvarnBrowser* browser) { return Responsive(browser); }

void EndPage(TessvarnBrowser* browser) {
    if (!browser || !browser->alive) return;
    // Whatever the ended process was loading is over; the program knows, having asked.
    browser->loadEnd = TessvarnBrowser::LoadEnd::Replaced;
    browser->parking = false;
    browser->parkInFlight = false;
    browser->heldAddress.reset();
    browser->pendingAddress.clear();
    StopRenavigating(browser);
    // Stopped first, so that a navigation that has not reached the page's process yet goes too.
    webkit_web_view_stop_loading(browser->view);
    webkit_web_view_terminate_web_process(browser->view);
    browser->pingOverdue = false;
    ReportSoon(browser);
}

void RequestLinks(TessvarnBrowser* browser, std::uint64_t requestId, TessvarnLinkTest test,
                  const char16_t* value, std::size_t valueLength) {
    if (!browser || !browser->alive) return;
    // The rules' values are text; a lone surrogate would go as U+FFFD.
    std::string utf8;
    encoding::AppendUtf8(std::u16string_view(value, valueLength), utf8);
    GVariantDict arguments;
    g_variant_dict_init(&arguments, nullptr);
    g_variant_dict_insert(&arguments, "test", "s", test == kTessvarnTextEquals ? "text" : "href");
    g_variant_dict_insert(&arguments, "value", "s", utf8.c_str());
    // Held here until the call has taken what it needs: engines differ in whether they sink
    // a floating argument or only take a reference of their own.
    GVariant* argumentValues = g_variant_ref_sink(g_variant_dict_end(&arguments));
    ++browser->references;
    auto* request = new LinksRequest{browser, requestId, browser->documentGeneration};
    webkit_web_view_call_async_javascript_function(browser->view, kReadLinks, -1, argumentValues,
                                                   kWorld, nullptr, browser->cancellable,
                                                   OnLinksRead, request);
    g_variant_unref(argumentValues);
}

void Destroy(TessvarnBrowser* browser) {
    if (!browser || !browser->alive) return;
    browser->alive = false;
    browser->events = {};
    if (browser->pingTimer) g_source_remove(browser->pingTimer);
    StopRenavigating(browser);
    if (browser->reportSource) {
        g_source_remove(browser->reportSource);
        browser->reportSource = 0;
        Release(browser);
    }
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
    CreateBeside,
    LoadError,
};

}  // namespace

extern "C" __attribute__((visibility("default"))) const TessvarnWebKitApi* tessvarn_webkit_api() {
    return &kApi;
}

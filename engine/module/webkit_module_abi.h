#pragma once

// The interface between the program and its browser-engine module (libtessvarn_webkit.so).
// The program links no browser library; it opens the module with dlopen when the browser is
// first needed and reaches it only through the function table below, so that start-up and
// memory stay those of a window without a browser. Plain structs and function pointers only.

#include <cstddef>
#include <cstdint>

extern "C" {

/// Bumped whenever a struct or function below changes; the program refuses a module whose
/// table reports another value.
inline constexpr std::uint32_t kTessvarnWebKitAbiVersion = 11;

/// One link of the top-level document, UTF-16, valid only during the linksArrived call.
struct TessvarnLinkView {
    const char16_t* text;
    std::size_t textLength;
    const char16_t* href;
    std::size_t hrefLength;
};

/// What the module reports, always on the thread that runs the GTK main loop, from the main
/// loop itself (never nested inside a call into the module), and never after destroy.
struct TessvarnBrowserEvents {
    void* context;
    /// The page asked for has begun to arrive: its document has replaced the one before in
    /// the page's process. (Until then the page before may still run there, and stand in its
    /// way.)
    void (*loadCommitted)(void* context);
    /// The page has finished loading, its frames included. Not raised for a load that failed,
    /// was refused or was replaced by another before it finished.
    void (*documentComplete)(void* context);
    /// The page asked for could not be loaded (refused, unreachable, not something the view
    /// shows); the view keeps what it had.
    void (*loadFailed)(void* context);
    /// The answer to requestLinks(requestId): the links of the top-level document that pass
    /// the test asked with, in document order. A link whose text or target is longer than
    /// resolve::kMaxPageLine bytes in UTF-8 (the longest address the program takes) passes no
    /// test. When those that pass hold more than engine::protocol::kMaxLineBytes UTF-16 code
    /// units in all, only the last of them that fit are given (a pick takes the last), so
    /// that what crosses stays near what the engine process can send on in one message. `ok` is
    /// false when they could not be read (another document was committed since the request, the
    /// page's process ended); then count is 0.
    void (*linksArrived)(void* context, std::uint64_t requestId, bool ok,
                         const TessvarnLinkView* links, std::size_t count);
    /// The page's process has stopped answering (it has not answered for
    /// kTessvarnUnresponsiveAfterMs), or answers again.
    void (*responsivenessChanged)(void* context, bool responsive);
    /// The page's process has ended on its own: it crashed or went over its memory limit
    /// (kTessvarnPageMemoryLimitMiB). Not raised for endPage. The next navigation starts a
    /// fresh one.
    void (*pageEnded)(void* context);
    /// The answer to requestSession(requestId), UTF-8, each valid during the call only: the
    /// address of the document whose links were read last, as a Referer header gives it
    /// (without its user name, password and fragment; "" when none has been read since the
    /// last navigation), the user agent the view sends, and the Cookie header the view holds
    /// for the address asked for ("name=value; ...", "" for none, or when the cookies could
    /// not be read). An address or header longer than resolve::kMaxPageLine bytes is given as
    /// "", with its bit of TessvarnSessionValue set in `tooLong`.
    void (*sessionArrived)(void* context, std::uint64_t requestId, const char* documentAddress,
                           const char* userAgent, const char* cookie, std::uint32_t tooLong);
};

/// The values of a session that sessionArrived's `tooLong` names.
enum TessvarnSessionValue : std::uint32_t {
    kTessvarnSessionDocument = 1u << 0,
    kTessvarnSessionCookie = 1u << 1,
};

/// A page process that has not answered the module for this long counts as unresponsive.
inline constexpr unsigned kTessvarnUnresponsiveAfterMs = 3000;
/// The memory a page process may take before the engine ends it: well above what a share page
/// needs, and above what the largest page the rules are meant to read (a million links) needs;
/// a page that allocates without end is stopped here, long before it can take a machine of
/// 4 GB or more.
inline constexpr unsigned kTessvarnPageMemoryLimitMiB = 2048;
/// The memory the engine's network process may take before it is ended (the engine starts a
/// fresh one for the next request). A share page and its resources need a small part of it;
/// a body that never ends, or one that inflates without end, is stopped here.
inline constexpr unsigned kTessvarnNetworkMemoryLimitMiB = 1024;

struct TessvarnBrowser;

/// Which links requestLinks reads: those whose text equals `value`, or whose target contains
/// it (UTF-16 code units, compared exactly).
enum TessvarnLinkTest : std::uint32_t {
    kTessvarnTextEquals = 0,
    kTessvarnHrefContains = 1,
};

struct TessvarnWebKitApi {
    std::uint32_t abiVersion;
    /// Makes a browser: a WebKitWebView with a page process of its own and a website data
    /// store of its own, ephemeral (cookies, storage and caches in memory, emptied before each
    /// navigation), nothing loaded. The module's browsers share one web context and so one
    /// network process, which keeps each view's data apart. The web features that no
    /// share page needs are off (the table in webkit/features.cpp): a page makes no sound,
    /// reaches no device, and has nothing that outlives it.
    /// Returns nullptr when the engine can't be set up. `events` is copied. Page processes
    /// run in the engine's sandbox, which needs bubblewrap and the kernel's namespaces;
    /// without them the engine ends the whole program when it starts a page process, so the
    /// program must not call this where engine::SandboxProblem (engine/host/sandbox_check.h) names
    /// a problem.
    TessvarnBrowser* (*create)(const TessvarnBrowserEvents* events);
    /// The browser's GtkWidget, for the caller to put into a container; the module keeps a
    /// reference of its own until destroy.
    void* (*widget)(TessvarnBrowser* browser);
    /// Starts the engine's processes ahead of the first navigation, without loading anything
    /// or touching the network, and returns at once.
    void (*prepare)(TessvarnBrowser* browser);
    /// Starts loading `address` (UTF-8), unchanged, and returns at once: once the park of the
    /// page before has finished and the view's website data (cookies, storage, caches) have
    /// been emptied, so that the page finds nothing of the pages before it. False when the
    /// engine refused the request outright.
    bool (*navigate)(TessvarnBrowser* browser, const char* address);
    /// Reads the links of the top-level document that pass `test` with `value` (UTF-16,
    /// `valueLength` units); the answer comes through linksArrived.
    void (*requestLinks)(TessvarnBrowser* browser, std::uint64_t requestId, TessvarnLinkTest test,
                         const char16_t* value, std::size_t valueLength);
    /// Whether the page's process answers (see responsivenessChanged); true when there is none.
    bool (*responsive)(TessvarnBrowser* browser);
    /// Ends the page's process at once, whatever it is doing; the view is left empty and the
    /// next navigation starts a fresh process. Links still on their way are answered not ok.
    void (*endPage)(TessvarnBrowser* browser);
    /// Stops everything, ends the engine's page process and forgets `events`: no event is
    /// raised afterwards, whatever is still on its way. When no other browser of the module
    /// lives, every engine process this program started is ended too, a stuck one included.
    /// The widget itself belongs to its container.
    void (*destroy)(TessvarnBrowser* browser);
    /// Replaces the page with an empty document in the same process, its scripts switched off
    /// first: none of its handlers runs as it goes (beforeunload, pagehide, visibilitychange,
    /// unload), and none of its scripts, timers, workers or requests goes on; no event of that
    /// load is raised. A page
    /// process that still holds half its memory limit (as the module last looked, at most a
    /// tenth of a second before) is ended instead (as by endPage). Links still on their way
    /// are answered not ok. A navigation goes ahead as usual.
    void (*park)(TessvarnBrowser* browser);
    /// The engine's own words (UTF-8) for why the last load that failed did so, "" when none
    /// has; valid until the next call into the module for this browser.
    const char* (*loadError)(TessvarnBrowser* browser);
    /// The share code (UTF-8; "" or nullptr for none, as at first) for the pages of the
    /// navigations asked for from now on. Once such a page has loaded, when its top-level
    /// document holds exactly one password field and that field belongs to a form, the
    /// module's own script world gives the field the code (with input and change events) and
    /// submits the form (its submit button clicked, else requestSubmit), once per navigation;
    /// documentComplete is then raised for the document that the submission brings, or, when
    /// no navigation starts within kTessvarnSubmitNavigationWithinMs, for the same document as
    /// its scripts have changed it. A page without such a field completes as it is, and so does
    /// one of another site than the navigation's address (its registrable domain, or its host
    /// where it has none: an IP address, localhost), the page after its redirects or where its
    /// form is sent: the code then goes nowhere. A submission that the page's scripts send to
    /// another site as it goes is not followed, and documentComplete comes for the page as it
    /// stands; a post that the site's server redirects to another site fails the load.
    void (*setShareCode)(TessvarnBrowser* browser, const char* code);
    /// Reads the session of the document whose links were read last, with the cookies the
    /// view's web context holds for `address` (UTF-8) at this moment; the answer comes through
    /// sessionArrived. The view's website data are not emptied (by a park or the next
    /// navigation) before the cookies have been read.
    void (*requestSession)(TessvarnBrowser* browser, std::uint64_t requestId, const char* address);
};

/// How long after submitting a share code's form the module waits for a navigation to start.
inline constexpr unsigned kTessvarnSubmitNavigationWithinMs = 2000;

/// The module's one exported symbol.
const TessvarnWebKitApi* tessvarn_webkit_api();
using TessvarnWebKitApiEntry = const TessvarnWebKitApi* (*)();
inline constexpr const char* kTessvarnWebKitApiSymbol = "tessvarn_webkit_api";
}

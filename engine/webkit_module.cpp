// The browser-engine module: a hidden WebKitGTK view that loads the pages the program asks
// for, reports when a page has finished and reads its links, and otherwise does nothing a
// page asks of it: it shows no window or dialog, keeps and writes nothing on disk, and grants
// no permission. It watches the page's process, which nobody can see: whether it still
// answers (a page's endless script), and its memory, which the engine itself caps. Opened
// with dlopen by engine::OpenModule; see webkit_module_abi.h.

#include <webkit2/webkit2.h>

#include <nlohmann/json.hpp>

#include <cstring>
#include <string>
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
    // Counts committed documents, so an answer read from a later document than the one it
    // was asked for is recognised.
    std::uint64_t documentGeneration = 0;

    // The page's process is asked to run an empty script every kPingEveryMs once a navigation
    // has been asked for; a ping without an answer for kTessvarnUnresponsiveAfterMs makes the
    // process unresponsive, as does the engine's own judgement.
    guint pingTimer = 0;
    bool pingOutstanding = false;
    gint64 pingSentAt = 0;
    bool pingOverdue = false;
    // What the program has been told, and whether telling it again is already on its way.
    bool reportedResponsive = true;
    guint reportSource = 0;
    bool pageEndedToReport = false;
    // Why the last failed load failed, in the engine's words.
    std::string loadError;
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

constexpr guint kPingEveryMs = 1000;
constexpr guint kPingCheckMs = 250;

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
                if (browser->pageEndedToReport) {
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
    if (JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source),
                                                                      result, nullptr))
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

gboolean OnPingTimer(gpointer data) {
    auto* browser = static_cast<TessvarnBrowser*>(data);
    const gint64 now = g_get_monotonic_time();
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
    return G_SOURCE_CONTINUE;
}

void StartPinging(TessvarnBrowser* browser) {
    if (browser->pingTimer) return;
    browser->pingTimer = g_timeout_add(kPingCheckMs, OnPingTimer, browser);
}

void OnResponsivenessChanged(GObject*, GParamSpec*, gpointer data) {
    ReportSoon(static_cast<TessvarnBrowser*>(data));
}

void OnWebProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                            gpointer data) {
    auto* browser = static_cast<TessvarnBrowser*>(data);
    // A ping to the process that ended is answered with an error by the engine.
    browser->pingOverdue = false;
    if (reason != WEBKIT_WEB_PROCESS_TERMINATED_BY_API) browser->pageEndedToReport = true;
    ReportSoon(browser);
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

void OnLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    auto* browser = static_cast<TessvarnBrowser*>(data);
    switch (event) {
        case WEBKIT_LOAD_STARTED:
            browser->loadEnd = TessvarnBrowser::LoadEnd::Completes;
            break;
        case WEBKIT_LOAD_COMMITTED:
            ++browser->documentGeneration;
            if (browser->alive && browser->events.loadCommitted)
                browser->events.loadCommitted(browser->events.context);
            break;
        case WEBKIT_LOAD_FINISHED:
            if (!browser->alive) break;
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

gboolean OnLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar*, GError* error, gpointer data) {
    auto* browser = static_cast<TessvarnBrowser*>(data);
    // A load cancelled because a newer one took its place has not failed: the newer one goes
    // on, and its own outcome is what counts.
    const bool replaced = g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED);
    if (!replaced && error && error->message) browser->loadError = error->message;
    if (browser->loadEnd != TessvarnBrowser::LoadEnd::Replaced)
        browser->loadEnd = replaced ? TessvarnBrowser::LoadEnd::Replaced : TessvarnBrowser::LoadEnd::Fails;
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

gboolean OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                        gpointer) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
        auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
        // A response the view cannot show would become a download: refuse it instead.
        if (!webkit_response_policy_decision_is_mime_type_supported(response)) {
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

void OnDownloadCommitted(WebKitWebContext*, WebKitDownload* download, gpointer) {
    g_signal_connect(download, "decide-destination", G_CALLBACK(OnDecideDestination), nullptr);
    webkit_download_cancel(download);
}

gboolean OnRefuse(WebKitWebView*, gpointer) { return TRUE; }  // print, fullscreen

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
    JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
        WEBKIT_WEB_VIEW(source), result, &error);
    gchar* json = value && jsc_value_is_string(value) ? jsc_value_to_string(value) : nullptr;
    if (value) g_object_unref(value);
    const bool cancelled = error && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
    if (error) g_error_free(error);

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
        Answer(browser, id, ok, views);
    }
    g_free(json);
    Release(browser);
}

// A web context of its own for a browser: the engine's network process, settings and data.
WebKitWebContext* NewContext() {
    // The engine sets up OpenGL in this process and in its own, and Mesa would keep a shader
    // cache under ~/.cache: shaders that pages' WebGL compiles among them. Off, before the
    // engine starts its first process (they inherit it), unless the user has set it.
    g_setenv("MESA_SHADER_CACHE_DISABLE", "true", FALSE);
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
    WebKitWebsiteDataManager* data = webkit_website_data_manager_new_ephemeral();
    auto* context = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager",
                                                    data, "memory-pressure-settings", memory,
                                                    nullptr));
    g_object_unref(data);
    webkit_memory_pressure_settings_free(memory);
    // The view never goes back to a page and loads each page once: no back-forward cache of
    // whole pages, no memory cache of resources, so a page's memory goes with it.
    webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    // The pages are strangers' pages: their web process runs in the bubblewrap sandbox.
    webkit_web_context_set_sandbox_enabled(context, TRUE);
    g_signal_connect(context, "download-started", G_CALLBACK(OnDownloadCommitted), nullptr);
    return context;
}

// A browser whose view lives in `context`, which it keeps a reference of.
TessvarnBrowser* CreateInContext(const TessvarnBrowserEvents* events, WebKitWebContext* context) {
    auto* browser = new TessvarnBrowser;
    browser->events = *events;
    browser->cancellable = g_cancellable_new();
    browser->context = WEBKIT_WEB_CONTEXT(g_object_ref(context));
    browser->view = WEBKIT_WEB_VIEW(webkit_web_view_new_with_context(browser->context));
    g_object_ref_sink(browser->view);
    webkit_settings_set_enable_page_cache(webkit_web_view_get_settings(browser->view), FALSE);
    // Nobody sees the page: it needs no compositing on the GPU (nor the GPU process and the
    // GL set-up in every page process that this brings), and is drawn, if ever, in software.
    webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(browser->view),
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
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
    };
    for (const auto& signal : signals)
        g_signal_connect(browser->view, signal.name, signal.handler, browser);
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
    if (!events || !sibling || !sibling->alive) return nullptr;
    return CreateInContext(events, sibling->context);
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
    webkit_web_view_load_uri(browser->view, address);
    StartPinging(browser);
    return true;
}

bool IsResponsive(TessvarnBrowser* browser) { return Responsive(browser); }

void EndPage(TessvarnBrowser* browser) {
    if (!browser || !browser->alive) return;
    // Whatever the ended process was loading is over; the program knows, having asked.
    browser->loadEnd = TessvarnBrowser::LoadEnd::Replaced;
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
    ++browser->references;
    auto* request = new LinksRequest{browser, requestId, browser->documentGeneration};
    webkit_web_view_call_async_javascript_function(
        browser->view, kReadLinks, -1, g_variant_dict_end(&arguments), kWorld, nullptr,
        browser->cancellable, OnLinksRead, request);
}

void Destroy(TessvarnBrowser* browser) {
    if (!browser || !browser->alive) return;
    browser->alive = false;
    browser->events = {};
    if (browser->pingTimer) g_source_remove(browser->pingTimer);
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
    Release(browser);
}

constexpr TessvarnWebKitApi kApi = {
    kTessvarnWebKitAbiVersion, Create, Widget, Prepare, Navigate, RequestLinks, IsResponsive,
    EndPage, Destroy, CreateBeside, LoadError,
};

}  // namespace

extern "C" __attribute__((visibility("default"))) const TessvarnWebKitApi* tessvarn_webkit_api() {
    return &kApi;
}

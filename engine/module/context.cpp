// A web context and a view for a browser: one network process for all views, settings, data and
// handlers.

#include <signal.h>
#include <webkit2/webkit2.h>

#include <string>

#include "engine/module/browser.h"
#include "engine/module/engine_watch.h"
#include "engine/module/webkit_module_abi.h"

namespace tessvarn_webkit {

// The web context the browsers share while any lives (its settings, its sandbox and one
// network process for all), made afresh after the last has gone. Each view's website data are
// its own nevertheless: its view is ephemeral, with a data manager of its own (CreateInContext).
WebKitWebContext* g_sharedContext = nullptr;

WebKitWebContext* MakeContext();

WebKitWebContext* NewContext() {
    if (g_sharedContext) return WEBKIT_WEB_CONTEXT(g_object_ref(g_sharedContext));
    g_sharedContext = MakeContext();
    g_object_add_weak_pointer(G_OBJECT(g_sharedContext),
                              reinterpret_cast<gpointer*>(&g_sharedContext));
    return g_sharedContext;
}

WebKitWebContext* MakeContext() {
    // The engine sets up OpenGL in this process and in its own, and Mesa would keep a shader
    // cache under ~/.cache: shaders that pages' WebGL compiles among them. Off, before the
    // engine starts its first process (they inherit it), unless the user has set it.
    g_setenv("MESA_SHADER_CACHE_DISABLE", "true", FALSE);
    // Nobody sees the page, so its frames need no DMA-BUF hand-over from the page's process
    // (views are drawn, if ever, in software, as the hardware acceleration policy below has
    // it): without the DMA-BUF renderer the engine sets up no OpenGL display in this process
    // for its first view, a good part of the first page's start. Unless the user has set it.
    g_setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", FALSE);
    // Strangers' scripts run in JavaScriptCore's interpreter, without its just-in-time
    // compilers, as in WebKit's lockdown mode: a page process then holds no memory that is
    // both writable and executable (with them, a 1 GiB pool of it), nor the compiled code, so
    // each is several MiB smaller; a share page's few KB of script barely notice. Unless the
    // user has set it.
    g_setenv("JSC_useJIT", "false", FALSE);
    // A page process that takes more than kTessvarnPageMemoryLimitMiB is ended by the engine,
    // which looks twice a second (a page that allocates without end grows by hundreds of MiB a
    // second); it starts giving memory back at half the limit and urgently at three quarters.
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
    // The context's own data manager is not ephemeral (the views of an ephemeral context would
    // all share its data), but no view uses it: whatever the engine keeps for it goes into the
    // engine's private folder, which goes with the engine.
    const char* runtime = g_get_user_runtime_dir();
    gchar* folder =
        g_build_filename(runtime ? runtime : g_get_tmp_dir(), "webkit-context", nullptr);
    WebKitWebsiteDataManager* data = WEBKIT_WEBSITE_DATA_MANAGER(
        g_object_new(WEBKIT_TYPE_WEBSITE_DATA_MANAGER, "base-data-directory", folder,
                     "base-cache-directory", folder, nullptr));
    g_free(folder);
    auto* context =
        WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data,
                                        "memory-pressure-settings", memory, nullptr));
    // An ephemeral session runs in the network process of a persistent one that exists, and
    // in a network process of its own when there is none: the context's data manager, made
    // whole here (its cookie manager needs its data store), is that persistent session, so
    // that every view's session shares its one network process. It takes no cookies.
    webkit_cookie_manager_set_accept_policy(webkit_website_data_manager_get_cookie_manager(data),
                                            WEBKIT_COOKIE_POLICY_ACCEPT_NEVER);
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
    // Ephemeral, in a context whose own data manager is not: the engine makes the view an
    // ephemeral data manager of its own (no cache, cookies, local storage or HSTS list on
    // disk), so that two pages loading at once in two views never see each other's cookies
    // or storage, while the views share the context's network process.
    browser->view =
        WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", browser->context,
                                     "settings", settings, "is-ephemeral", TRUE, nullptr));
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
    LiveBrowsers().push_back(browser);
    PrepareRequestFilter(browser);
    const char* runtimeDir = g_get_user_runtime_dir();
    Watch().Start(runtimeDir ? runtimeDir : "");
    return browser;
}

}  // namespace tessvarn_webkit

// What a page asks of the view and is refused: addresses and ports the engine does not load,
// pop-ups, dialogs, permissions, downloads, choosers, and painting nobody sees.

#include <webkit2/webkit2.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "engine/destinations.h"
#include "engine/module/browser.h"
#include "engine/module/webkit_module_abi.h"

namespace tessvarn_webkit {
namespace {

// The engine refuses a page's requests to 0.0.0.0 (images, scripts, fetches, sockets) without
// a word, but not those to the IPv6 addresses that hold it: a filter of its own, compiled once
// a process, refuses them all, in the spellings of the addresses the engine has read. The
// navigations, frames' documents among them, are left to OnDecidePolicy, which says why.
struct RequestFilter {
    RequestFilterState state = RequestFilterState::kNone;
    WebKitUserContentFilter* filter = nullptr;
    std::string problem;
};
RequestFilter& Filter() {
    static RequestFilter filter;
    return filter;
}

// The filter's rules, in the engine's content-blocker form: a request to a refused host, by
// any scheme and with any user name, is blocked, unless it is a document's.
std::string RequestFilterRules() {
    nlohmann::json rules = nlohmann::json::array();
    for (const std::string& host : engine::RefusedHostSpellings()) {
        std::string pattern = "^[a-z]+://([^/]*@)?";
        for (char c : host) {
            if (c == '.' || c == '[' || c == ']') pattern += '\\';
            pattern += c;
        }
        pattern += "[:/]";
        rules.push_back({{"trigger", {{"url-filter", pattern}}}, {"action", {{"type", "block"}}}});
        rules.push_back({{"trigger", {{"url-filter", pattern}, {"resource-type", {"document"}}}},
                         {"action", {{"type", "ignore-previous-rules"}}}});
    }
    return rules.dump();
}

void AddFilter(TessvarnBrowser* browser) {
    webkit_user_content_manager_add_filter(webkit_web_view_get_user_content_manager(browser->view),
                                           Filter().filter);
}

}  // namespace

void PrepareRequestFilter(TessvarnBrowser* browser) {
    RequestFilter& filter = Filter();
    if (filter.state == RequestFilterState::kReady) {
        AddFilter(browser);
    } else if (filter.state == RequestFilterState::kNone) {
        filter.state = RequestFilterState::kCompiling;
        // Kept in the engine's private folder, which goes with the engine.
        const char* runtime = g_get_user_runtime_dir();
        gchar* folder =
            g_build_filename(runtime ? runtime : g_get_tmp_dir(), "webkit-filters", nullptr);
        WebKitUserContentFilterStore* store = webkit_user_content_filter_store_new(folder);
        g_free(folder);
        const std::string rules = RequestFilterRules();
        GBytes* source = g_bytes_new(rules.data(), rules.size());
        webkit_user_content_filter_store_save(
            store, "refused-hosts", source, nullptr,
            [](GObject* source, GAsyncResult* result, gpointer) {
                RequestFilter& filter = Filter();
                GError* error = nullptr;
                filter.filter = webkit_user_content_filter_store_save_finish(
                    WEBKIT_USER_CONTENT_FILTER_STORE(source), result, &error);
                if (filter.filter) {
                    filter.state = RequestFilterState::kReady;
                } else {
                    filter.state = RequestFilterState::kFailed;
                    filter.problem = std::string(
                                         "the engine could not set up its refusal of requests to "
                                         "0.0.0.0: ") +
                                     (error && error->message ? error->message : "no reason given");
                    g_clear_error(&error);
                }
                g_object_unref(source);
                // The views made meanwhile get it, and load what they hold.
                const std::vector<TessvarnBrowser*> browsers = LiveBrowsers();
                for (TessvarnBrowser* browser : browsers) {
                    if (filter.filter) AddFilter(browser);
                    LoadHeldWhenReady(browser);
                }
            },
            nullptr);
        g_bytes_unref(source);
    }
}

RequestFilterState RequestFilterStatus() { return Filter().state; }

const std::string& RequestFilterProblem() { return Filter().problem; }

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
    // A form of a document that holds a share code, in whatever frame or window it would open.
    if ((type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION ||
         type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) &&
        RefuseCodeLeavingSite(browser, webkit_navigation_policy_decision_get_navigation_action(
                                           WEBKIT_NAVIGATION_POLICY_DECISION(decision)))) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
        // Every navigation of the view, the page's frames' too, as the engine has read its
        // address: no spelling of a refused destination goes past in another one. Before its
        // document arrives, a navigation is the one asked for (as the engine spells it), where
        // that is redirected, or it going again: such a load has failed.
        WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
            WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        const char* address =
            webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        const bool asked = !browser->parking && !browser->pendingAddress.empty();
        std::string why = address ? engine::RefusedDestination(address) : std::string();
        // A share page that sends the view on to another kind of address (file:, data:)
        // is not followed: engines differ in how they refuse it, so it is refused here.
        if (why.empty() && asked && address && webkit_navigation_action_is_redirect(action) &&
            !IsWebAddress(address)) {
            if (const char* scheme = g_uri_peek_scheme(address)) why = RedirectRefusal(scheme);
        }
        if (!why.empty()) {
            webkit_policy_decision_ignore(decision);
            if (asked) FailLoad(browser, std::move(why));
            return TRUE;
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

}  // namespace tessvarn_webkit

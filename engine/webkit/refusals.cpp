// What a page asks of the view and is refused: addresses and ports the engine does not load,
// pop-ups, dialogs, permissions, downloads, choosers, and painting nobody sees.

#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "engine/webkit/browser.h"
#include "engine/webkit_module_abi.h"

namespace tessvarn_webkit {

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
                if (const char* scheme = g_uri_peek_scheme(address)) why = RedirectRefusal(scheme);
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

}  // namespace tessvarn_webkit

// A share page that opens with a code: its one password field filled in and its form
// submitted from the script world of our own, once per navigation, before the program is
// told that the page has completed. The code stays on the share address's own site
// (share_site.h): the page it is filled in and where its form is sent are looked at before
// the field is filled, and where the form goes is looked at again as it goes, whatever the
// page's scripts have changed meanwhile.

#include <webkit2/webkit2.h>

#include <cstdint>
#include <optional>
#include <string>

#include "engine/module/browser.h"
#include "engine/module/share_site.h"
#include "engine/module/webkit_module_abi.h"

namespace tessvarn_webkit {
namespace {

// The body of the function that finds the code's form and, given the code, fills it in and
// submits it, as a person would. Its field is the top-level document's one password field,
// in a form (with more than one, or one outside a form, there is none). Answers where that
// form stands and is sent, {page, target}: the document's address and the address the form is
// submitted to (its submit button's formaction, else its action), null without such a form.
// Given a `code`, and only while `page` and `target` are still what they were found to be:
// the value set, with the events a person's typing raises, then the form's first enabled
// submit button clicked (its click handlers run, and it goes with the form as its submitter),
// or the form submitted as by pressing Enter when it has none; null when nothing was
// submitted. The DOM is the page's, the built-ins are this world's own, whatever the page has
// replaced; the form's own members are read from its prototype, past any field of the form
// named like them.
constexpr const char* kCodeForm = R"JS(
const inputs = document.getElementsByTagName("input");
let field = null;
for (let k = 0; k < inputs.length; ++k) {
  if (inputs[k].type !== "password") continue;
  if (field) return null;
  field = inputs[k];
}
if (!field || !field.form) return null;
const form = field.form;
const member = (name) => Object.getOwnPropertyDescriptor(HTMLFormElement.prototype, name);
let submitter = null;
for (const element of member("elements").get.call(form)) {
  if ((element.type === "submit" || element.type === "image") && !element.disabled) {
    submitter = element;
    break;
  }
}
const found = {
  page: document.URL,
  target: submitter && submitter.hasAttribute("formaction") ? submitter.formAction
                                                            : member("action").get.call(form),
};
if (!code) return found;
if (found.page !== page || found.target !== target) return null;
field.focus();
field.value = code;
field.dispatchEvent(new Event("input", {bubbles: true}));
field.dispatchEvent(new Event("change", {bubbles: true}));
if (submitter) {
  submitter.click();
} else {
  member("requestSubmit").value.call(form);
}
return found;
)JS";

struct CodeTry {
    TessvarnBrowser* browser;
    std::uint64_t number;
    std::string code;
};

// Where the code's form stands and is sent, as kCodeForm answers.
struct FoundForm {
    std::string page;
    std::string target;
};

std::string StringMember(JSCValue* object, const char* name) {
    JSCValue* member = jsc_value_object_get_property(object, name);
    std::string text;
    if (member && jsc_value_is_string(member)) {
        gchar* value = jsc_value_to_string(member);
        text = value;
        g_free(value);
    }
    if (member) g_object_unref(member);
    return text;
}

// The form kCodeForm's call has answered with; nothing when it found none (or failed).
std::optional<FoundForm> TakeAnswer(GObject* source, GAsyncResult* result) {
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source),
                                                                            result, &error);
    if (error) g_error_free(error);
    std::optional<FoundForm> form;
    if (value && jsc_value_is_object(value)) {
        form = FoundForm{StringMember(value, "page"), StringMember(value, "target")};
        if (form->page.empty() || form->target.empty()) form.reset();
    }
    if (value) g_object_unref(value);
    return form;
}

// Whether a form of the page at `page` may be sent to `target` with the code in it: a target
// on the page's site, or a javascript: one, which runs as the page's own script in the page.
bool FormMayGoTo(const std::string& page, const char* target) {
    if (!target) return false;
    const char* scheme = g_uri_peek_scheme(target);
    if (scheme && g_ascii_strcasecmp(scheme, "javascript") == 0) return true;
    return CodeMayGoTo(page.c_str(), target);
}

// Calls kCodeForm with `code` ("": only find the form) for the form found before, then `done`
// with `codeTry`.
void CallCodeForm(CodeTry* codeTry, const char* code, const FoundForm& form,
                  GAsyncReadyCallback done) {
    TessvarnBrowser* browser = codeTry->browser;
    GVariantDict arguments;
    g_variant_dict_init(&arguments, nullptr);
    g_variant_dict_insert(&arguments, "code", "s", code);
    g_variant_dict_insert(&arguments, "page", "s", form.page.c_str());
    g_variant_dict_insert(&arguments, "target", "s", form.target.c_str());
    GVariant* argumentValues = g_variant_ref_sink(g_variant_dict_end(&arguments));
    ++browser->references;
    webkit_web_view_call_async_javascript_function(browser->view, kCodeForm, -1, argumentValues,
                                                   kWorld, nullptr, browser->cancellable, done,
                                                   codeTry);
    g_variant_unref(argumentValues);
}

void TellComplete(TessvarnBrowser* browser) {
    if (browser->alive && browser->events.documentComplete)
        browser->events.documentComplete(browser->events.context);
}

// No navigation has started since the form was submitted, or the one it started was refused:
// its scripts have shown what they show in the same document.
gboolean OnNoNavigation(gpointer data) {
    auto* browser = static_cast<TessvarnBrowser*>(data);
    browser->code.wait = 0;
    browser->code.form = ShareCodeTry::Form::kNone;
    TellComplete(browser);
    Release(browser);
    return G_SOURCE_REMOVE;
}

void OnSubmitted(GObject* source, GAsyncResult* result, gpointer data) {
    auto* codeTry = static_cast<CodeTry*>(data);
    TessvarnBrowser* browser = codeTry->browser;
    const bool current = codeTry->number == browser->code.tryNumber;
    delete codeTry;
    const bool submitted = TakeAnswer(source, result).has_value();
    if (browser->alive && current && browser->code.form == ShareCodeTry::Form::kFilling) {
        if (submitted) {
            browser->code.form = ShareCodeTry::Form::kSubmitted;
            ++browser->references;
            browser->code.wait =
                g_timeout_add(kTessvarnSubmitNavigationWithinMs, OnNoNavigation, browser);
        } else {
            // The form changed since it was found, or the page could not be asked: the page is
            // the one that loaded.
            browser->code.form = ShareCodeTry::Form::kNone;
            TellComplete(browser);
        }
    }
    Release(browser);
}

void OnFound(GObject* source, GAsyncResult* result, gpointer data) {
    auto* codeTry = static_cast<CodeTry*>(data);
    TessvarnBrowser* browser = codeTry->browser;
    const std::optional<FoundForm> form = TakeAnswer(source, result);
    if (!browser->alive || codeTry->number != browser->code.tryNumber ||
        browser->code.form != ShareCodeTry::Form::kFilling) {
        delete codeTry;
    } else if (form && CodeMayGoTo(browser->navigatedTo.c_str(), form->page.c_str()) &&
               FormMayGoTo(form->page, form->target.c_str())) {
        // From now on the document holds the code, and its forms go nowhere else.
        browser->code.page = form->page;
        browser->code.document = browser->documentGeneration;
        CallCodeForm(codeTry, codeTry->code.c_str(), *form, OnSubmitted);
    } else {
        // No such field, a page or a form of another site (the page redirected there, the
        // form is sent there), or the page could not be asked: the page is read as it loaded,
        // as one that asks for no code.
        delete codeTry;
        browser->code.form = ShareCodeTry::Form::kNone;
        TellComplete(browser);
    }
    Release(browser);
}

// Whether the navigation of `action` carries what a form holds: a form's submission, or a
// request with a body (a post). A redirect carries it only as a post, which is sent again
// where it is redirected; a redirected form's GET goes on without the form's fields but
// those the redirect's address itself names.
bool CarriesForm(WebKitNavigationAction* action) {
    const char* method =
        webkit_uri_request_get_http_method(webkit_navigation_action_get_request(action));
    const bool withBody =
        method && g_ascii_strcasecmp(method, "GET") != 0 && g_ascii_strcasecmp(method, "HEAD") != 0;
    if (webkit_navigation_action_is_redirect(action)) return withBody;
    const WebKitNavigationType kind = webkit_navigation_action_get_navigation_type(action);
    return withBody || kind == WEBKIT_NAVIGATION_TYPE_FORM_SUBMITTED ||
           kind == WEBKIT_NAVIGATION_TYPE_FORM_RESUBMITTED;
}

}  // namespace

bool TryShareCode(TessvarnBrowser* browser) {
    if (browser->code.toTry.empty()) return false;
    std::string code = std::move(browser->code.toTry);
    browser->code.toTry.clear();
    DropShareCodeTry(browser);
    browser->code.form = ShareCodeTry::Form::kFilling;
    CallCodeForm(new CodeTry{browser, browser->code.tryNumber, std::move(code)}, "", {}, OnFound);
    return true;
}

void SetCodeForPages(TessvarnBrowser* browser, std::string code) {
    browser->code.forPages = std::move(code);
}

void TryCodeOnTheNextPage(TessvarnBrowser* browser, bool withCode) {
    if (withCode)
        browser->code.toTry = browser->code.forPages;
    else
        browser->code.toTry.clear();
    DropShareCodeTry(browser);
}

void DropShareCodeTry(TessvarnBrowser* browser) {
    ++browser->code.tryNumber;
    browser->code.form = ShareCodeTry::Form::kNone;
    StopHeldSource(browser, browser->code.wait);
}

bool RefuseCodeLeavingSite(TessvarnBrowser* browser, WebKitNavigationAction* action) {
    if (browser->code.page.empty() || browser->code.document != browser->documentGeneration ||
        !CarriesForm(action))
        return false;
    if (FormMayGoTo(browser->code.page,
                    webkit_uri_request_get_uri(webkit_navigation_action_get_request(action))))
        return false;
    if (browser->code.form != ShareCodeTry::Form::kNone) {
        // The try's own submission, sent elsewhere by the page's scripts as it went: the page
        // is read as it stands, at once, from the main loop.
        DropShareCodeTry(browser);
        browser->code.form = ShareCodeTry::Form::kSubmitted;
        ++browser->references;
        browser->code.wait = g_idle_add(OnNoNavigation, browser);
    } else if (webkit_navigation_action_is_redirect(action) &&
               webkit_web_view_is_loading(browser->view)) {
        // The submission has gone to the site, whose server sends the post on elsewhere: the
        // load fails, as another redirect that is not followed does.
        browser->refusal =
            "the page's server sends the share code on to another site, which the engine does "
            "not follow";
        FailLoad(browser, browser->refusal);
    }
    return true;
}

}  // namespace tessvarn_webkit

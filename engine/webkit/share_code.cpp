// A share page that opens with a code: its one password field filled in and its form
// submitted from the script world of our own, once per navigation, before the program is
// told that the page has completed.

#include <webkit2/webkit2.h>

#include <cstdint>
#include <string>

#include "engine/webkit/browser.h"
#include "engine/webkit_module_abi.h"

namespace tessvarn_webkit {
namespace {

// The body of the function that fills in `code` and submits its form, as a person would: the
// value set, with the events a person's typing raises, then the form's first enabled submit
// button clicked (its click handlers run, and it goes with the form as its submitter), or the
// form submitted as by pressing Enter when it has none. Answers whether it submitted: only
// where the top-level document has exactly one password field, and that field is in a form.
// The DOM is the page's, the built-ins are this world's own, whatever the page has replaced.
constexpr const char* kSubmitCode = R"JS(
const inputs = document.getElementsByTagName("input");
let field = null;
for (let k = 0; k < inputs.length; ++k) {
  if (inputs[k].type !== "password") continue;
  if (field) return false;
  field = inputs[k];
}
if (!field || !field.form) return false;
const form = field.form;
field.focus();
field.value = code;
field.dispatchEvent(new Event("input", {bubbles: true}));
field.dispatchEvent(new Event("change", {bubbles: true}));
for (const element of form.elements) {
  if ((element.type === "submit" || element.type === "image") && !element.disabled) {
    element.click();
    return true;
  }
}
form.requestSubmit();
return true;
)JS";

struct CodeTry {
    TessvarnBrowser* browser;
    std::uint64_t number;
};

void TellComplete(TessvarnBrowser* browser) {
    if (browser->alive && browser->events.documentComplete)
        browser->events.documentComplete(browser->events.context);
}

// No navigation has started since the form was submitted: its scripts have shown what they
// show in the same document.
gboolean OnNoNavigation(gpointer data) {
    auto* browser = static_cast<TessvarnBrowser*>(data);
    browser->codeWait = 0;
    browser->codeForm = TessvarnBrowser::CodeForm::kNone;
    TellComplete(browser);
    Release(browser);
    return G_SOURCE_REMOVE;
}

void OnSubmitted(GObject* source, GAsyncResult* result, gpointer data) {
    auto* codeTry = static_cast<CodeTry*>(data);
    TessvarnBrowser* browser = codeTry->browser;
    const bool current = codeTry->number == browser->codeTry;
    delete codeTry;
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source),
                                                                            result, &error);
    const bool submitted = value && jsc_value_is_boolean(value) && jsc_value_to_boolean(value);
    if (value) g_object_unref(value);
    if (error) g_error_free(error);
    if (browser->alive && current && browser->codeForm == TessvarnBrowser::CodeForm::kFilling) {
        if (submitted) {
            browser->codeForm = TessvarnBrowser::CodeForm::kSubmitted;
            ++browser->references;
            browser->codeWait =
                g_timeout_add(kTessvarnSubmitNavigationWithinMs, OnNoNavigation, browser);
        } else {
            // No such field, or the page could not be asked: the page is the one that loaded.
            browser->codeForm = TessvarnBrowser::CodeForm::kNone;
            TellComplete(browser);
        }
    }
    Release(browser);
}

}  // namespace

bool TryShareCode(TessvarnBrowser* browser) {
    if (browser->codeToTry.empty()) return false;
    const std::string code = std::move(browser->codeToTry);
    browser->codeToTry.clear();
    DropShareCodeTry(browser);
    browser->codeForm = TessvarnBrowser::CodeForm::kFilling;
    GVariantDict arguments;
    g_variant_dict_init(&arguments, nullptr);
    g_variant_dict_insert(&arguments, "code", "s", code.c_str());
    GVariant* argumentValues = g_variant_ref_sink(g_variant_dict_end(&arguments));
    ++browser->references;
    webkit_web_view_call_async_javascript_function(
        browser->view, kSubmitCode, -1, argumentValues, kWorld, nullptr, browser->cancellable,
        OnSubmitted, new CodeTry{browser, browser->codeTry});
    g_variant_unref(argumentValues);
    return true;
}

void DropShareCodeTry(TessvarnBrowser* browser) {
    ++browser->codeTry;
    browser->codeForm = TessvarnBrowser::CodeForm::kNone;
    if (browser->codeWait) {
        g_source_remove(browser->codeWait);
        browser->codeWait = 0;
        Release(browser);
    }
}

}  // namespace tessvarn_webkit

// Reading the links of the top-level document in the script world of our own, and handing
// them to the program.

#include <malloc.h>
#include <webkit2/webkit2.h>

#include <cstring>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "encoding/text_conversion.h"
#include "engine/module/browser.h"
#include "engine/module/webkit_module_abi.h"

namespace tessvarn_webkit {

// The body of the function that reads the links collection of the top-level document, once,
// every link in order, and answers with those that pass the test: their innerText and href,
// one after the other in one flat array of strings. Its arguments: `test`, "text" (the text
// equals `value`) or "href" (the target contains `value`), `value`, `longest` and `most`.
// Only the qualifying links cross over to the program, so a page of a million links costs the
// program nothing but their count. innerText makes the engine lay the page out, so it is read
// only where the test needs it. A link whose text or target is longer than `longest` code
// units passes over as one that does not qualify: nothing of it leaves the page's process.
// When those that qualify hold more than `most` code units, the last of them are kept (the
// pick takes the last). Lone surrogates become U+FFFD so the answer is valid UTF-8; the test
// itself runs on the texts as the page has them, which for the tests' values (no
// surrogates, no U+FFFD) gives the same answer.
constexpr const char* kReadLinks = R"JS(
const wellFormed = (s) => (typeof s === "string" ? s.toWellFormed() : "");
const tooLong = (s) => typeof s === "string" && s.length > longest;
const links = document.links;
const count = links ? links.length : 0;
let out = [];
let first = 0;
let held = 0;
for (let k = 0; k < count; ++k) {
  const link = links.item(k);
  const passes = test === "text" ? link.innerText === value
                        : typeof link.href === "string" && link.href.includes(value);
  if (!passes) continue;
  const text = link.innerText;
  const href = link.href;
  if (tooLong(text) || tooLong(href)) continue;
  out.push(wellFormed(text), wellFormed(href));
  held += out[out.length - 2].length + out[out.length - 1].length;
  while (held > most) {
    held -= out[first].length + out[first + 1].length;
    first += 2;
  }
  if (first > 1024 && first * 2 > out.length) {
    out = out.slice(first);
    first = 0;
  }
}
return JSON.stringify(first ? out.slice(first) : out);
)JS";

// The JSON parser hands over valid UTF-8 only; anything else would give no text.
std::u16string ToUtf16(const std::string& utf8) {
    return encoding::Utf8ToUtf16(utf8).value_or(std::u16string());
}

// Reads the script's answer, a flat JSON array of strings, straight into UTF-16 strings,
// without building a document first; anything else in the answer fails the parse.
// A string longer than kLongestValue in UTF-8 (the script measured it in UTF-16) is kept as
// none, and marked in `tooLong`.
class LinkStrings : public nlohmann::json_sax<nlohmann::json> {
  public:
    std::vector<std::u16string> strings;
    std::vector<bool> tooLong;

    bool string(string_t& value) override {
        if (m_depth != 1) return false;
        tooLong.push_back(value.size() > kLongestValue);
        strings.push_back(tooLong.back() ? std::u16string() : ToUtf16(value));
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
                if (!parsed.tooLong[i] && !parsed.tooLong[i + 1])
                    views.push_back({strings[i].data(), strings[i].size(), strings[i + 1].data(),
                                     strings[i + 1].size()});
        }
        handedOver = views.size();
        if (ok) {
            const gchar* uri = webkit_web_view_get_uri(WEBKIT_WEB_VIEW(source));
            browser->readAddress = uri ? uri : "";
        }
        Answer(browser, id, ok, views);
    }
    g_free(json);
    // A large hand-over leaves its strings' memory (here and in the program) free but kept by
    // the allocator: given back to the system, so the window weighs what it did before.
    if (handedOver >= kTrimAfterLinks) malloc_trim(0);
    Release(browser);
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
    g_variant_dict_insert(&arguments, "longest", "u", static_cast<guint32>(kLongestValue));
    g_variant_dict_insert(&arguments, "most", "u", static_cast<guint32>(kMostLinkUnits));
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

}  // namespace tessvarn_webkit

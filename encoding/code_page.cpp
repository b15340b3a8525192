#include "encoding/code_page.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>

#include <memory>
#include <stdexcept>

namespace encoding {
namespace {

struct ConverterCloser {
    void operator()(UConverter* converter) const { ucnv_close(converter); }
};
using Converter = std::unique_ptr<UConverter, ConverterCloser>;

// Writes one "?" for every code point the table cannot convert. ICU's own substitution skips
// default-ignorable code points (U+200B, U+FEFF, the variation selectors, ...) without a trace,
// which would silently drop characters from an address.
void SubstituteQuestionMark(const void*, UConverterFromUnicodeArgs* args, const UChar*, int32_t,
                            UChar32, UConverterCallbackReason reason, UErrorCode* status) {
    if (reason != UCNV_UNASSIGNED && reason != UCNV_ILLEGAL && reason != UCNV_IRREGULAR) return;
    *status = U_ZERO_ERROR;
    ucnv_cbFromUWriteBytes(args, "?", 1, 0, status);
}

// Opening a converter loads its table; each thread keeps one open and resets it per call.
UConverter* Converter936() {
    thread_local Converter converter = [] {
        UErrorCode status = U_ZERO_ERROR;
        Converter opened(ucnv_open("windows-936", &status));
        if (U_FAILURE(status)) throw std::runtime_error("ICU has no windows-936 converter");
        ucnv_setFallback(opened.get(), false);
        ucnv_setFromUCallBack(opened.get(), SubstituteQuestionMark, nullptr, nullptr, nullptr,
                              &status);
        if (U_FAILURE(status)) throw std::runtime_error("cannot set the substitution byte");
        return opened;
    }();
    return converter.get();
}

}  // namespace

std::size_t ToCodePage936(std::u16string_view text, std::string& buffer) {
    UConverter* converter = Converter936();
    ucnv_resetFromUnicode(converter);

    // Every UTF-16 unit gives at most two bytes (a surrogate pair gives a single "?").
    if (buffer.size() < text.size() * 2) buffer.resize(text.size() * 2);
    const UChar* source = text.data();
    const UChar* sourceLimit = source + text.size();
    char* target = buffer.data();
    UErrorCode status = U_ZERO_ERROR;
    ucnv_fromUnicode(converter, &target, buffer.data() + buffer.size(), &source, sourceLimit,
                     nullptr, true, &status);
    if (U_FAILURE(status)) throw std::runtime_error(u_errorName(status));
    return static_cast<std::size_t>(target - buffer.data());
}

std::string ToCodePage936(std::u16string_view text) {
    std::string bytes;
    bytes.resize(ToCodePage936(text, bytes));
    return bytes;
}

void FromCodePage936(std::string_view bytes, std::u16string& text) {
    UConverter* converter = Converter936();
    ucnv_resetToUnicode(converter);

    // Every byte gives at most one UTF-16 unit.
    text.resize(bytes.size());
    const char* source = bytes.data();
    UChar* target = text.data();
    UErrorCode status = U_ZERO_ERROR;
    ucnv_toUnicode(converter, &target, text.data() + text.size(), &source,
                   bytes.data() + bytes.size(), nullptr, true, &status);
    if (U_FAILURE(status)) throw std::runtime_error(u_errorName(status));
    text.resize(static_cast<std::size_t>(target - text.data()));
}

std::u16string FromCodePage936(std::string_view bytes) {
    std::u16string text;
    FromCodePage936(bytes, text);
    return text;
}

bool LosesCharacters(std::u16string_view text) {
    return FromCodePage936(ToCodePage936(text)) != text;
}

}  // namespace encoding

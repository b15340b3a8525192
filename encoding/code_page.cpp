#include "encoding/code_page.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>
#include <unicode/utf8.h>

#include <array>
#include <cstdint>
#include <memory>
#include <stdexcept>

namespace encoding {
namespace {

struct ConverterCloser {
    void operator()(UConverter* converter) const { ucnv_close(converter); }
};
using Converter = std::unique_ptr<UConverter, ConverterCloser>;

// The most bytes one code point can give: an unmapped one above U+FFFF is four UTF-8 bytes,
// each written as "%XX".
constexpr std::size_t kMostBytesPerCodePoint = 12;
// The most bytes one UTF-16 unit can give: an unmapped code point of the basic plane is one
// unit and three UTF-8 bytes.
constexpr std::size_t kMostBytesPerUnit = 9;

// Writes every code point that the table cannot convert as its percent-encoded UTF-8 bytes
// (RFC 3987's mapping of an IRI to a URI), a lone surrogate as those of U+FFFD. ICU's own
// substitution would skip default-ignorable code points (U+200B, U+FEFF, the variation
// selectors, ...) without a trace; this callback sees them like any other.
void PercentEncodeUnmapped(const void*, UConverterFromUnicodeArgs* args, const UChar*, int32_t,
                           UChar32 codePoint, UConverterCallbackReason reason, UErrorCode* status) {
    if (reason != UCNV_UNASSIGNED && reason != UCNV_ILLEGAL && reason != UCNV_IRREGULAR) return;
    *status = U_ZERO_ERROR;
    if (U_IS_SURROGATE(codePoint) || codePoint < 0 || codePoint > 0x10FFFF) codePoint = 0xFFFD;
    std::array<std::uint8_t, 4> utf8{};
    int32_t length = 0;
    U8_APPEND_UNSAFE(utf8.data(), length, codePoint);
    constexpr char kHex[] = "0123456789ABCDEF";
    std::array<char, kMostBytesPerCodePoint> escaped{};
    for (int32_t k = 0; k < length; ++k) {
        const std::uint8_t byte = utf8[static_cast<std::size_t>(k)];
        escaped[static_cast<std::size_t>(3 * k)] = '%';
        escaped[static_cast<std::size_t>(3 * k + 1)] = kHex[byte >> 4];
        escaped[static_cast<std::size_t>(3 * k + 2)] = kHex[byte & 0x0F];
    }
    ucnv_cbFromUWriteBytes(args, escaped.data(), 3 * length, 0, status);
}

// Opening a converter loads its table; each thread keeps one open and resets it per call.
UConverter* Converter936() {
    thread_local Converter converter = [] {
        UErrorCode status = U_ZERO_ERROR;
        Converter opened(ucnv_open("windows-936", &status));
        if (U_FAILURE(status)) throw std::runtime_error("ICU has no windows-936 converter");
        ucnv_setFallback(opened.get(), false);
        ucnv_setFromUCallBack(opened.get(), PercentEncodeUnmapped, nullptr, nullptr, nullptr,
                              &status);
        if (U_FAILURE(status)) throw std::runtime_error("cannot set the converter's callback");
        return opened;
    }();
    return converter.get();
}

}  // namespace

std::size_t ToCodePage936(std::u16string_view text, std::string& buffer) {
    UConverter* converter = Converter936();
    ucnv_resetFromUnicode(converter);

    // Two bytes per UTF-16 unit hold any text that the table maps; only percent-encoded
    // characters need more, and the buffer grows when they come.
    if (buffer.size() < text.size() * 2) buffer.resize(text.size() * 2);
    const UChar* source = text.data();
    const UChar* sourceLimit = source + text.size();
    std::size_t written = 0;
    for (;;) {
        char* target = buffer.data() + written;
        UErrorCode status = U_ZERO_ERROR;
        ucnv_fromUnicode(converter, &target, buffer.data() + buffer.size(), &source, sourceLimit,
                         nullptr, true, &status);
        written = static_cast<std::size_t>(target - buffer.data());
        if (status != U_BUFFER_OVERFLOW_ERROR) {
            if (U_FAILURE(status)) throw std::runtime_error(u_errorName(status));
            return written;
        }
        // Room for the rest at its worst, and for the bytes that the converter holds back of
        // the code point that did not fit, so that one growth is enough.
        const auto left = static_cast<std::size_t>(sourceLimit - source);
        buffer.resize(written + kMostBytesPerCodePoint + left * kMostBytesPerUnit);
    }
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

}  // namespace encoding

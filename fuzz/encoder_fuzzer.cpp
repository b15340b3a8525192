// The encoder over any text. The input bytes are read as UTF-16 code units, low byte first
// (an odd last byte is dropped), so every unit value turns up, lone surrogates included.
//
// Properties:
// - EncodeBase64 is the Base64 of ToCodePage936's bytes: it decodes back to them, and its
//   length is 4 * ceil(n / 3).
// - ThunderLink, FlashGetLink and QqdlLink are their prefix and the Base64 of those bytes in
//   their markers ("AA" ... "ZZ", "[FLASHGET]" ... "[FLASHGET]", none).
// - EncodeBase64Bytes decodes back to the raw input bytes, whatever they are, and so does the
//   codec's own DecodeBase64, with the padding and without it.
// - ToCodePage936 of the text is the text's bytes with each character that code page 936 lacks
//   (asked of a strict converter of ICU's) replaced by its percent-encoded UTF-8 before the
//   conversion, a lone surrogate by that of U+FFFD.
// - It converts each character on its own: the whole text gives the concatenation of its
//   characters' bytes (a surrogate pair is one character). An ASCII character gives its own
//   byte; a character without a mapping its percent-encoded UTF-8; any other the euro's 0x80,
//   0xFF (U+F8F5), or a two-byte GBK sequence (lead 0x81-0xFE, trail 0x40-0xFE without 0x7F)
//   that converts back to the same character.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "encoding/base64.h"
#include "encoding/code_page.h"
#include "encoding/link_forms.h"
#include "fuzz_check.h"
#include "fuzz_text.h"

namespace {

// A decoder of its own, by lookup table, so that a fault shared with the encoder's arithmetic
// cannot hide: strict RFC 4648, "=" padding required, nothing else accepted.
std::optional<std::string> Decode(std::string_view text) {
    // RFC 4648's table by its ranges, not by the encoder's alphabet string.
    static const auto table = [] {
        std::array<int, 256> t{};
        t.fill(-1);
        for (std::size_t v = 0; v < 26; ++v) {
            t['A' + v] = static_cast<int>(v);
            t['a' + v] = static_cast<int>(26 + v);
        }
        for (std::size_t v = 0; v < 10; ++v) t['0' + v] = static_cast<int>(52 + v);
        t['+'] = 62;
        t['/'] = 63;
        return t;
    }();
    if (text.size() % 4 != 0) return std::nullopt;
    std::string out;
    for (std::size_t i = 0; i < text.size(); i += 4) {
        const std::string_view quad = text.substr(i, 4);
        const bool last = i + 4 == text.size();
        const std::size_t pad = !last ? 0 : quad[3] != '=' ? 0 : quad[2] != '=' ? 1 : 2;
        std::uint32_t bits = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            int v = 0;
            if (k < 4 - pad) {
                v = table[static_cast<unsigned char>(quad[k])];
                if (v < 0) return std::nullopt;
            }
            bits = bits << 6 | static_cast<std::uint32_t>(v);
        }
        // Padding must stand for zero bits, or two encodings would decode alike.
        if (pad == 1 && (bits & 0xFF) != 0) return std::nullopt;
        if (pad == 2 && (bits & 0xFFFF) != 0) return std::nullopt;
        out += static_cast<char>(bits >> 16 & 0xFF);
        if (pad < 2) out += static_cast<char>(bits >> 8 & 0xFF);
        if (pad < 1) out += static_cast<char>(bits & 0xFF);
    }
    return out;
}

void CheckCharacter(std::u16string_view character, std::string_view bytes) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
    if (!fuzz_support::StrictCodePage936(character)) {
        FUZZ_CHECK(bytes == fuzz_support::PercentEncodedUtf8(character),
                   "a character without a mapping gives its percent-encoded UTF-8");
        return;
    }
    if (character.size() == 1 && character[0] < 0x80) {
        FUZZ_CHECK(bytes.size() == 1 && byte(0) == character[0], "ASCII maps to its own byte");
        return;
    }
    if (bytes.size() == 1) {
        // The table has two single bytes above ASCII: 0x80 (the euro) and 0xFF (U+F8F5).
        FUZZ_CHECK(byte(0) >= 0x80 && encoding::FromCodePage936(bytes) == character,
                   "a one-byte result of a non-ASCII character converts back");
        return;
    }
    FUZZ_CHECK(bytes.size() == 2, "a mapped character gives one or two bytes");
    FUZZ_CHECK(byte(0) >= 0x81 && byte(0) <= 0xFE, "GBK lead byte");
    FUZZ_CHECK(byte(1) >= 0x40 && byte(1) <= 0xFE && byte(1) != 0x7F, "GBK trail byte");
    FUZZ_CHECK(encoding::FromCodePage936(bytes) == character,
               "a two-byte GBK sequence converts back to its character");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view raw(reinterpret_cast<const char*>(data), size);
    std::u16string text;
    text.reserve(size / 2);
    for (std::size_t k = 0; k + 1 < size; k += 2)
        text += static_cast<char16_t>(data[k] | data[k + 1] << 8);

    const std::string bytes = encoding::ToCodePage936(text);
    FUZZ_CHECK(fuzz_support::StrictCodePage936(fuzz_support::PercentEncodeUnmapped(text)) == bytes,
               "the bytes of the text with its unmapped characters percent-encoded first");
    const std::string base64 = encoding::EncodeBase64(text);
    FUZZ_CHECK(base64.size() == (bytes.size() + 2) / 3 * 4, "length is 4 * ceil(n / 3)");
    FUZZ_CHECK(Decode(base64) == bytes, "EncodeBase64 decodes to the code page 936 bytes");

    // The three link forms: their prefix, then the Base64 of the text's bytes in their markers.
    const struct {
        std::string link;
        std::string_view prefix, open, close;
    } forms[] = {
        {encoding::ThunderLink(text), "thunder://", "AA", "ZZ"},
        {encoding::FlashGetLink(text), "Flashget://", "[FLASHGET]", "[FLASHGET]"},
        {encoding::QqdlLink(text), "qqdl://", "", ""},
    };
    for (const auto& form : forms) {
        FUZZ_CHECK(form.link.starts_with(form.prefix), "a link starts with its prefix");
        std::string wrapped(form.open);
        wrapped.append(bytes).append(form.close);
        FUZZ_CHECK(Decode(std::string_view(form.link).substr(form.prefix.size())) == wrapped,
                   "a link carries the text's bytes in its markers");
    }

    const std::string rawBase64 = encoding::EncodeBase64Bytes(raw);
    FUZZ_CHECK(rawBase64.size() == (size + 2) / 3 * 4, "length is 4 * ceil(n / 3)");
    FUZZ_CHECK(Decode(rawBase64) == raw, "EncodeBase64Bytes decodes to its input");
    std::string decoded;
    FUZZ_CHECK(!encoding::DecodeBase64(rawBase64, decoded) && decoded == raw,
               "DecodeBase64 decodes EncodeBase64Bytes to its input");
    const std::string_view unpadded =
        std::string_view(rawBase64).substr(0, rawBase64.find_last_not_of('=') + 1);
    FUZZ_CHECK(!encoding::DecodeBase64(unpadded, decoded) && decoded == raw,
               "DecodeBase64 needs no padding");

    std::string joined;
    for (std::size_t k = 0; k < text.size();) {
        const std::u16string_view character =
            std::u16string_view(text).substr(k, fuzz_support::CharacterLength(text, k));
        const std::string one = encoding::ToCodePage936(character);
        CheckCharacter(character, one);
        joined += one;
        k += character.size();
    }
    FUZZ_CHECK(joined == bytes, "the text converts character by character");
    return 0;
}

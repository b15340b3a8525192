#pragma once

#include <unicode/ucnv.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

namespace fuzz_support {

/// Reads fuzz bytes as text so that a mutator reaches every UTF-16 unit: each sequence shaped
/// like UTF-8 (a lead byte and its continuation bytes, encoded surrogates and overlong forms
/// included) gives its code point, above U+10FFFF a "?"; any other byte b gives the lone
/// surrogate U+DC00 + b.
inline std::u16string LenientUtf16(std::string_view bytes) {
    std::u16string text;
    text.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        const auto lead = static_cast<std::uint8_t>(bytes[i]);
        std::size_t length = lead < 0x80                   ? 1
                             : lead >= 0xC0 && lead < 0xE0 ? 2
                             : lead >= 0xE0 && lead < 0xF0 ? 3
                             : lead >= 0xF0 && lead < 0xF8 ? 4
                                                           : 0;
        char32_t c = length == 1 ? lead : lead & (0x7Fu >> length);
        for (std::size_t k = 1; k < length; ++k) {
            const unsigned next =
                i + k < bytes.size() ? static_cast<std::uint8_t>(bytes[i + k]) : 0u;
            if ((next & 0xC0) != 0x80) {
                length = 0;
                break;
            }
            c = c << 6 | (next & 0x3Fu);
        }
        if (length == 0) {
            text += static_cast<char16_t>(0xDC00 + lead);
            ++i;
            continue;
        }
        i += length;
        if (c > 0x10FFFF) {
            text += u'?';
        } else if (c >= 0x10000) {
            text += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
            text += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            text += static_cast<char16_t>(c);
        }
    }
    return text;
}

/// Whether `bytes` is well-formed UTF-8 by the Unicode standard's table of byte sequences
/// (no overlong forms, no surrogates, nothing above U+10FFFF, nothing cut short).
inline bool IsUtf8(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size();) {
        const auto b = [&](std::size_t k) -> unsigned {
            return i + k < bytes.size() ? static_cast<std::uint8_t>(bytes[i + k]) : 0u;
        };
        const auto in = [](unsigned v, unsigned low, unsigned high) {
            return v >= low && v <= high;
        };
        std::size_t length;
        if (b(0) <= 0x7F) {
            length = 1;
        } else if (in(b(0), 0xC2, 0xDF)) {
            length = in(b(1), 0x80, 0xBF) ? 2 : 0;
        } else if (b(0) == 0xE0) {
            length = in(b(1), 0xA0, 0xBF) && in(b(2), 0x80, 0xBF) ? 3 : 0;
        } else if (in(b(0), 0xE1, 0xEC) || in(b(0), 0xEE, 0xEF)) {
            length = in(b(1), 0x80, 0xBF) && in(b(2), 0x80, 0xBF) ? 3 : 0;
        } else if (b(0) == 0xED) {
            length = in(b(1), 0x80, 0x9F) && in(b(2), 0x80, 0xBF) ? 3 : 0;
        } else if (b(0) == 0xF0) {
            length = in(b(1), 0x90, 0xBF) && in(b(2), 0x80, 0xBF) && in(b(3), 0x80, 0xBF) ? 4 : 0;
        } else if (in(b(0), 0xF1, 0xF3)) {
            length = in(b(1), 0x80, 0xBF) && in(b(2), 0x80, 0xBF) && in(b(3), 0x80, 0xBF) ? 4 : 0;
        } else if (b(0) == 0xF4) {
            length = in(b(1), 0x80, 0x8F) && in(b(2), 0x80, 0xBF) && in(b(3), 0x80, 0xBF) ? 4 : 0;
        } else {
            length = 0;
        }
        if (length == 0) return false;
        i += length;
    }
    return true;
}

/// Code page 936 bytes of `text` by a windows-936 converter of its own that stops at the first
/// character without a mapping; nothing then. (ICU's own "stop" callback would skip
/// default-ignorable code points instead; this one leaves the error as it stands.)
inline std::optional<std::string> StrictCodePage936(std::u16string_view text) {
    static UConverter* const converter = [] {
        UErrorCode status = U_ZERO_ERROR;
        UConverter* opened = ucnv_open("windows-936", &status);
        ucnv_setFallback(opened, false);
        const UConverterFromUCallback stop = [](const void*, UConverterFromUnicodeArgs*,
                                                const UChar*, int32_t, UChar32,
                                                UConverterCallbackReason, UErrorCode*) {};
        ucnv_setFromUCallBack(opened, stop, nullptr, nullptr, nullptr, &status);
        if (U_FAILURE(status)) std::abort();
        return opened;
    }();
    ucnv_resetFromUnicode(converter);
    std::string bytes(text.size() * 2, '\0');
    char* target = bytes.data();
    const UChar* source = text.data();
    UErrorCode status = U_ZERO_ERROR;
    ucnv_fromUnicode(converter, &target, bytes.data() + bytes.size(), &source,
                     text.data() + text.size(), nullptr, true, &status);
    if (U_FAILURE(status)) return std::nullopt;
    bytes.resize(static_cast<std::size_t>(target - bytes.data()));
    return bytes;
}

/// One character (one UTF-16 unit, or a surrogate pair) as the percent-encoded bytes of its
/// UTF-8 form, upper-case hex; a lone surrogate as those of U+FFFD.
inline std::string PercentEncodedUtf8(std::u16string_view character) {
    char32_t c = character[0];
    if (character.size() == 2) {
        c = 0x10000 + ((c - 0xD800) << 10) + (character[1] - 0xDC00u);
    } else if (c >= 0xD800 && c <= 0xDFFF) {
        c = 0xFFFD;
    }
    std::string utf8;
    if (c < 0x80) {
        utf8 += static_cast<char>(c);
    } else if (c < 0x800) {
        utf8 += static_cast<char>(0xC0 | c >> 6);
        utf8 += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        utf8 += static_cast<char>(0xE0 | c >> 12);
        utf8 += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        utf8 += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        utf8 += static_cast<char>(0xF0 | c >> 18);
        utf8 += static_cast<char>(0x80 | (c >> 12 & 0x3F));
        utf8 += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        utf8 += static_cast<char>(0x80 | (c & 0x3F));
    }
    std::string escaped;
    for (char byte : utf8) {
        const auto b = static_cast<std::uint8_t>(byte);
        escaped += '%';
        escaped += "0123456789ABCDEF"[b >> 4];
        escaped += "0123456789ABCDEF"[b & 0x0F];
    }
    return escaped;
}

/// Length of the character that starts `text` at `at`: 2 for a surrogate pair, else 1.
inline std::size_t CharacterLength(std::u16string_view text, std::size_t at) {
    const bool high = text[at] >= 0xD800 && text[at] <= 0xDBFF;
    return high && at + 1 < text.size() && text[at + 1] >= 0xDC00 && text[at + 1] <= 0xDFFF ? 2 : 1;
}

/// `text` with each character that code page 936 lacks (see StrictCodePage936), and each lone
/// surrogate, replaced by its PercentEncodedUtf8: the text whose bytes every link of `text`
/// carries.
inline std::u16string PercentEncodeUnmapped(std::u16string_view text) {
    std::u16string out;
    for (std::size_t i = 0; i < text.size();) {
        const std::u16string_view character = text.substr(i, CharacterLength(text, i));
        i += character.size();
        if (StrictCodePage936(character)) {
            out += character;
        } else {
            for (char byte : PercentEncodedUtf8(character)) out += static_cast<char16_t>(byte);
        }
    }
    return out;
}

}  // namespace fuzz_support

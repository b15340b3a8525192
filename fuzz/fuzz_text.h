#pragma once

#include <cstddef>
#include <cstdint>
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

}  // namespace fuzz_support

/*
 * Converts text between UTF-8, UTF-16 and wchar_t strings and finds where UTF-8 is malformed.
 * Reading UTF-8 is strict and reports failure, while a lone surrogate met when reading UTF-16
 * becomes U+FFFD. The UTF-8 and UTF-16 converters size the output for the worst case, write
 * through ICU macros that check no bounds, and then cut it to the length used. Runs of ASCII are
 * passed several units at a time where that pays.
 */
#include "encoding/text_conversion.h"

#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <array>
#include <cstdint>
#include <cstring>

namespace encoding {
namespace {

// Index of the first byte at or after `from` that is not ASCII, eight bytes at a time:
// addresses are mostly ASCII.
std::size_t SkipAscii(std::string_view bytes, std::size_t from) {
    // `from` must not exceed the size: the unsigned subtraction below would wrap round.
    std::size_t i = from;
    for (; bytes.size() - i >= 8; i += 8) {
        std::uint64_t word;
        std::memcpy(&word, bytes.data() + i, 8);
        // The mask tests the top bit of all eight bytes, so byte order does not matter; the loop
        // below then finds the exact byte.
        if (word & 0x8080808080808080u) break;
    }
    while (i < bytes.size() && static_cast<std::uint8_t>(bytes[i]) < 0x80) ++i;
    return i;
}

const std::uint8_t* Bytes(std::string_view text) {
    return reinterpret_cast<const std::uint8_t*>(text.data());
}

}  // namespace

std::size_t CountAscii(std::string_view bytes) { return SkipAscii(bytes, 0); }

std::optional<std::size_t> FindInvalidUtf8(std::string_view bytes) {
    const std::uint8_t* data = Bytes(bytes);
    const std::size_t size = bytes.size();
    std::size_t i = SkipAscii(bytes, 0);
    while (i < size) {
        // U8_NEXT moves `i` even when it fails, so the start is kept to report it: for the bytes
        // 61 C3 28 the result is 1, the index of C3.
        const std::size_t start = i;
        UChar32 c;
        U8_NEXT(data, i, size, c);
        if (c < 0) return start;
        i = SkipAscii(bytes, i);
    }
    return std::nullopt;
}

// On failure `text` keeps its full size and a partial conversion, so its contents are of use only
// after true.
bool Utf8ToUtf16(std::string_view bytes, std::u16string& text) {
    // Every byte gives at most one code unit.
    text.resize(bytes.size());
    const std::uint8_t* data = Bytes(bytes);
    const std::size_t size = bytes.size();
    std::size_t length = 0;
    for (std::size_t i = 0; i < size;) {
        UChar32 c;
        U8_NEXT(data, i, size, c);
        if (c < 0) return false;
        U16_APPEND_UNSAFE(text.data(), length, c);
    }
    text.resize(length);
    return true;
}

std::optional<std::u16string> Utf8ToUtf16(std::string_view bytes) {
    std::u16string text;
    if (!Utf8ToUtf16(bytes, text)) return std::nullopt;
    return text;
}

void AppendUtf8(std::u16string_view text, std::string& out) {
    // Every code unit gives at most three bytes (a pair gives four for its two units).
    const std::size_t start = out.size();
    // For "aé中", three units, this makes room for 9 bytes; 1 + 2 + 3 = 6 are written and the last
    // resize drops the other 3.
    out.resize(start + 3 * text.size());
    auto* data = reinterpret_cast<std::uint8_t*>(out.data() + start);
    const std::size_t size = text.size();
    std::size_t length = 0;
    for (std::size_t i = 0; i < size;) {
        // Runs of ASCII, most of an address, four units at a time.
        for (; size - i >= 4; i += 4, length += 4) {
            std::array<char16_t, 4> units;
            std::memcpy(units.data(), text.data() + i, 8);
            std::uint64_t word;
            std::memcpy(&word, units.data(), 8);
            // A bit of the mask is set in a unit exactly when that unit is 0x80 or above.
            if (word & 0xFF80FF80FF80FF80u) break;
            const std::array<std::uint8_t, 4> bytes = {
                static_cast<std::uint8_t>(units[0]), static_cast<std::uint8_t>(units[1]),
                static_cast<std::uint8_t>(units[2]), static_cast<std::uint8_t>(units[3])};
            std::memcpy(data + length, bytes.data(), 4);
        }
        while (i < size && text[i] < 0x80) data[length++] = static_cast<std::uint8_t>(text[i++]);
        // U16_NEXT_OR_FFFD reads a unit before it checks the end, so it must not run once the text
        // is used up.
        if (i == size) break;
        UChar32 c;
        U16_NEXT_OR_FFFD(text.data(), i, size, c);
        U8_APPEND_UNSAFE(data, length, c);
    }
    out.resize(start + length);
}

std::u16string WideToUtf16(std::wstring_view text) {
    std::u16string units;
    units.reserve(text.size());
    for (const wchar_t character : text) {
        // Whatever the width of wchar_t, a value up to U+FFFF is one unit, and only code
        // points beyond it need a pair.
        const auto c = static_cast<char32_t>(character);
        if (c <= 0xFFFF) {
            // Surrogate values pass through unchanged, so pairs in a 16-bit wchar_t string stay
            // pairs.
            units.push_back(static_cast<char16_t>(c));
        } else if (c > 0x10FFFF) {
            units.push_back(u'\uFFFD');
        } else {
            // U+1F600 becomes D83D DE00.
            units.push_back(static_cast<char16_t>(U16_LEAD(c)));
            units.push_back(static_cast<char16_t>(U16_TRAIL(c)));
        }
    }
    return units;
}

std::wstring Utf16ToWide(std::u16string_view units) {
    std::wstring text;
    text.reserve(units.size());
    const std::size_t size = units.size();
    for (std::size_t i = 0; i < size;) {
        UChar32 c;
        U16_NEXT_OR_FFFD(units.data(), i, size, c);
        if constexpr (sizeof(wchar_t) >= 4) {
            text.push_back(static_cast<wchar_t>(c));
        } else {
            // `length` starts at the old end and the macro advances it by one or two units, so the
            // second resize removes the spare one.
            std::size_t length = text.size();
            text.resize(length + 2);
            U16_APPEND_UNSAFE(text.data(), length, c);
            text.resize(length);
        }
    }
    return text;
}

bool ShowsQuoted(char byte) {
    const auto value = static_cast<std::uint8_t>(byte);
    // Accepts "!" (0x21) to "~" (0x7E) except the double quote; space, control characters and
    // non-ASCII bytes give false.
    return value > 0x20 && value < 0x7F && byte != '"';
}

std::string AsciiLower(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) c = AsciiLower(c);
    return lower;
}

}  // namespace encoding

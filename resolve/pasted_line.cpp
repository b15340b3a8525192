#include "resolve/pasted_line.h"

#include <array>
#include <cstdint>

namespace resolve {
namespace {

constexpr char32_t kNotACharacter = 0xFFFFFFFF;

struct Character {
    char32_t value;      // kNotACharacter for a byte that starts no UTF-8 character
    std::size_t length;  // in bytes, 1 or more
};

// The character that starts at `at` (< text.size()).
Character CharacterAt(std::string_view text, std::size_t at) {
    const auto lead = static_cast<unsigned char>(text[at]);
    if (lead < 0x80) return {lead, 1};
    std::size_t length = 0;
    char32_t value = 0;
    if ((lead & 0xE0) == 0xC0) {
        length = 2;
        value = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        value = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        value = lead & 0x07;
    } else {
        return {kNotACharacter, 1};
    }
    if (at + length > text.size()) return {kNotACharacter, 1};
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(text[at + i]);
        if ((next & 0xC0) != 0x80) return {kNotACharacter, 1};
        value = (value << 6) | (next & 0x3F);
    }
    return {value, length};
}

bool IsAsciiAlnum(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool StartsWithNoCase(std::string_view text, std::size_t at, std::string_view prefix) {
    if (text.size() - at < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (Lower(text[at + i]) != prefix[i]) return false;
    return true;
}

// White space beyond ASCII's, as people's text carries it.
bool IsWideSpace(char32_t c) {
    return c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200B) || c == 0x2028 ||
           c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000 || c == 0xFEFF;
}

// Whether `c` cannot stand in an address as people paste one.
bool EndsAddress(char32_t c) {
    if (c == kNotACharacter || c <= 0x20 || c == 0x7F) return true;
    if (c < 0x80) return c == '"' || c == '\'' || c == '`' || c == '<' || c == '>';
    if (c <= 0x9F || IsWideSpace(c)) return true;
    // «», the general punctuation block (dashes, typographic quotes, the ellipsis), CJK
    // punctuation (、。「」【】《》...), the vertical and small forms, and the full-width
    // forms' punctuation (their digits and letters aside).
    if (c == 0xAB || c == 0xBB) return true;
    if (c >= 0x2010 && c <= 0x205E) return true;
    if (c >= 0x3001 && c <= 0x303F) return true;
    if (c >= 0xFE10 && c <= 0xFE6F) return true;
    if (c >= 0xFF01 && c <= 0xFF65) {
        const bool digit = c >= 0xFF10 && c <= 0xFF19;
        const bool letter = (c >= 0xFF21 && c <= 0xFF3A) || (c >= 0xFF41 && c <= 0xFF5A);
        return !digit && !letter;
    }
    return false;
}

// The names a code goes by in a line: the Chinese ones, which may follow an address without a
// space, and the ASCII words, in lower case.
constexpr std::array<std::string_view, 5> kChineseCodeNames = {"提取码", "提取碼", "密码", "密碼",
                                                               "访问码"};
constexpr std::array<std::string_view, 2> kAsciiCodeNames = {"code", "pwd"};

bool ChineseCodeNameAt(std::string_view text, std::size_t at) {
    for (std::string_view name : kChineseCodeNames)
        if (text.substr(at, name.size()) == name) return true;
    return false;
}

// The end of the address that starts at `start`.
std::size_t AddressEnd(std::string_view line, std::size_t start) {
    std::size_t at = start;
    while (at < line.size()) {
        const Character c = CharacterAt(line, at);
        if (EndsAddress(c.value) || ChineseCodeNameAt(line, at)) break;
        at += c.length;
    }
    return at;
}

// The code (1 to kMaxShareCode letters and digits) that starts at `at` and ends at a character
// that is neither, or "".
std::string_view CodeAt(std::string_view text, std::size_t at) {
    std::size_t end = at;
    while (end < text.size() && IsAsciiAlnum(text[end])) ++end;
    if (end == at || end - at > kMaxShareCode) return {};
    return text.substr(at, end - at);
}

// The length of the separator (':', '：', '=', white space, one or more) at `at`; 0 when none.
std::size_t SeparatorLength(std::string_view text, std::size_t at) {
    std::size_t end = at;
    while (end < text.size()) {
        const char c = text[end];
        if (c == ':' || c == '=' || c == ' ' || c == '\t') {
            ++end;
            continue;
        }
        const Character wide = CharacterAt(text, end);
        if (wide.value != 0xFF1A && !IsWideSpace(wide.value)) break;
        end += wide.length;
    }
    return end - at;
}

// The name of a code that starts at `at` in `text`: its length, or 0.
std::size_t CodeNameAt(std::string_view text, std::size_t at) {
    for (std::string_view name : kChineseCodeNames)
        if (text.substr(at, name.size()) == name) return name.size();
    if (at > 0 && IsAsciiAlnum(text[at - 1])) return 0;
    for (std::string_view name : kAsciiCodeNames)
        if (StartsWithNoCase(text, at, name)) return name.size();
    return 0;
}

// The first code named in `text` ("" when none), which must not run into `stop` (where the
// address starts, or npos).
std::string_view NamedCode(std::string_view text, std::size_t stop) {
    for (std::size_t at = 0; at < text.size(); ++at) {
        const std::size_t name = CodeNameAt(text, at);
        if (!name) continue;
        const std::size_t separator = SeparatorLength(text, at + name);
        if (!separator) continue;
        const std::size_t codeAt = at + name + separator;
        const std::string_view code = CodeAt(text, codeAt);
        if (!code.empty() && (stop == std::string_view::npos || codeAt + code.size() < stop))
            return code;
    }
    return {};
}

// The value of the query parameter "pwd" of `address` when it is a code; "" otherwise.
std::string_view QueryCode(std::string_view address) {
    const std::size_t query = address.find('?');
    if (query == std::string_view::npos) return {};
    std::string_view rest = address.substr(query + 1);
    rest = rest.substr(0, rest.find('#'));
    while (!rest.empty()) {
        const std::size_t amp = rest.find('&');
        const std::string_view pair = rest.substr(0, amp);
        if (pair.starts_with("pwd=")) {
            const std::string_view value = pair.substr(4);
            const std::string_view code = CodeAt(value, 0);
            if (code.size() == value.size()) return code;
            return {};
        }
        if (amp == std::string_view::npos) break;
        rest.remove_prefix(amp + 1);
    }
    return {};
}

}  // namespace

std::optional<PastedShare> ReadPastedLine(std::string_view line) {
    std::size_t start = std::string_view::npos;
    for (std::size_t at = 0; at < line.size(); ++at) {
        if (StartsWithNoCase(line, at, "http://") || StartsWithNoCase(line, at, "https://")) {
            start = at;
            break;
        }
    }
    if (start == std::string_view::npos) return std::nullopt;
    const std::size_t end = AddressEnd(line, start);
    PastedShare share{line.substr(start, end - start), {}};
    share.code = NamedCode(line.substr(0, start), start);
    if (share.code.empty()) share.code = NamedCode(line.substr(end), std::string_view::npos);
    if (share.code.empty()) share.code = QueryCode(share.address);
    return share;
}

}  // namespace resolve

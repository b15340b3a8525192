#include "encoding/base64.h"

#include <bit>
#include <cstring>

#include "encoding/base64_group.h"
#include "encoding/code_page.h"
#include "encoding/text_conversion.h"
#include "i18n/messages.h"

namespace encoding {
namespace {

// Two Base64 characters for each 12-bit value, so a full group takes two look-ups.
struct PairTable {
    std::array<char, 2 * 4096> chars{};
    constexpr PairTable() {
        for (std::size_t v = 0; v < 4096; ++v) {
            chars[2 * v] = kAlphabet[v >> 6];
            chars[2 * v + 1] = kAlphabet[v & 0x3F];
        }
    }
};
constexpr PairTable kPairs;

// Base64 values by character, from the alphabet; 0x80 marks a character outside it.
constexpr std::array<std::uint8_t, 256> kValues = [] {
    static_assert(sizeof kAlphabet == 64 + 1);
    std::array<std::uint8_t, 256> values{};
    values.fill(0x80);
    for (std::size_t v = 0; v < 64; ++v)
        values[static_cast<std::uint8_t>(kAlphabet[v])] = static_cast<std::uint8_t>(v);
    return values;
}();

// A group's bytes as a 32-bit word whose first three bytes in memory are those bytes, for
// the 24 bits of a group; the fourth byte is 0x80 where a character outside the alphabet
// sits in the group.
constexpr std::uint32_t InMemoryOrder(unsigned bits, std::uint8_t invalid = 0) {
    const std::array<std::uint8_t, 4> bytes = {static_cast<std::uint8_t>(bits >> 16),
                                               static_cast<std::uint8_t>(bits >> 8),
                                               static_cast<std::uint8_t>(bits), invalid};
    return std::bit_cast<std::uint32_t>(bytes);
}
constexpr std::uint32_t kInvalid = InMemoryOrder(0, 0x80);

// For each of the four places of a group, each character's share of the group's word: a full
// group costs four look-ups and no shifts.
constexpr std::array<std::array<std::uint32_t, 256>, 4> kGroupShares = [] {
    std::array<std::array<std::uint32_t, 256>, 4> shares{};
    for (std::size_t place = 0; place < 4; ++place) {
        for (std::size_t c = 0; c < 256; ++c) {
            const unsigned v = kValues[c];
            shares[place][c] = v & 0x80 ? kInvalid : InMemoryOrder(v << (18 - 6 * place));
        }
    }
    return shares;
}();

}  // namespace

namespace {

// The Base64 text of `bytes`, appended to `out`.
void AppendBase64Bytes(std::string_view bytes, std::string& out) {
    const std::size_t n = bytes.size();
    const std::size_t start = out.size();
    out.resize(start + (n + 2) / 3 * 4);
    char* to = out.data() + start;
    const auto* in = reinterpret_cast<const std::uint8_t*>(bytes.data());

    Group group{};
    Output output{};
    std::size_t i = 0;
    // Full groups first, with EncodeGroup's split done on the 24 bits at once, 12 bits per
    // look-up (this loop is the whole cost of the step); the short last group, if any, goes
    // through EncodeGroup.
    for (; n - i >= 3; i += 3, to += 4) {
        const unsigned bits = unsigned{in[i]} << 16 | unsigned{in[i + 1]} << 8 | in[i + 2];
        std::memcpy(to, &kPairs.chars[2 * (bits >> 12)], 2);
        std::memcpy(to + 2, &kPairs.chars[2 * (bits & 0xFFF)], 2);
    }
    if (n - i == 2) {
        group[0] = in[i];
        group[1] = in[i + 1];
        EncodeGroup(group, output, 2);
        std::memcpy(to, output.data(), 4);
    } else if (n - i == 1) {
        group[0] = in[i];
        EncodeGroup(group, output, 1);
        std::memcpy(to, output.data(), 4);
    }
}

}  // namespace

std::string EncodeBase64Bytes(std::string_view bytes) {
    std::string result;
    AppendBase64Bytes(bytes, result);
    return result;
}

void AppendBase64(std::u16string_view text, std::string& out) {
    // The bytes are only a step on the way: each thread keeps their buffer, so that an
    // encoding costs no allocation and no fresh pages for them. A buffer grown for a huge
    // text is given back afterwards.
    constexpr std::size_t kKeptBufferBytes = std::size_t{4} << 20;
    thread_local std::string buffer;
    const std::size_t n = ToCodePage936(text, buffer);
    AppendBase64Bytes(std::string_view(buffer.data(), n), out);
    if (buffer.size() > kKeptBufferBytes) std::string().swap(buffer);
}

std::string EncodeBase64(std::u16string_view text) {
    std::string result;
    AppendBase64(text, result);
    return result;
}

std::optional<std::string> DecodeBase64(std::string_view text, std::string& out) {
    std::size_t length = text.size();
    std::size_t padding = 0;
    while (length > 0 && text[length - 1] == '=' && padding < 2) {
        --length;
        ++padding;
    }
    const std::size_t tail = length % 4;
    const std::size_t size = length / 4 * 3 + (tail > 1 ? tail - 1 : 0);
    // Each full group writes a word of four bytes: the last one needs a byte of room beyond.
    out.resize(size + 1);
    const auto* in = reinterpret_cast<const std::uint8_t*>(text.data());
    auto* bytes = reinterpret_cast<std::uint8_t*>(out.data());
    std::size_t i = 0;
    for (; length - i >= 4; i += 4, bytes += 3) {
        const std::uint32_t word = kGroupShares[0][in[i]] | kGroupShares[1][in[i + 1]] |
                                   kGroupShares[2][in[i + 2]] | kGroupShares[3][in[i + 3]];
        if (word & kInvalid) break;
        std::memcpy(bytes, &word, 4);
    }
    // What is left: the short last group, or the group with the character that stopped the
    // loop above.
    unsigned bits = 0;
    const std::size_t left = length - i < 4 ? length - i : 4;
    for (std::size_t k = i; k < i + left; ++k) {
        const std::uint8_t v = kValues[in[k]];
        if (v & 0x80) {
            if (ShowsQuoted(text[k]))
                return i18n::Format(_("bad Base64 text: \"%1$c\" at character %2$zu"), text[k],
                                    k + 1);
            return i18n::Format(_("bad Base64 text: byte 0x%1$02X at character %2$zu"),
                                unsigned{static_cast<unsigned char>(text[k])}, k + 1);
        }
        bits = bits << 6 | v;
    }
    if (tail == 1) return _("bad Base64 text: one character too many at the end");
    // "=" stands only for the characters that a short last group lacks.
    if (padding > 0 && (tail == 0 || tail + padding > 4))
        return _("bad Base64 text: \"=\" where no padding belongs");
    if (tail == 3) {
        bytes[0] = static_cast<std::uint8_t>(bits >> 10);
        bytes[1] = static_cast<std::uint8_t>(bits >> 2);
    } else if (tail == 2) {
        bytes[0] = static_cast<std::uint8_t>(bits >> 4);
    }
    out.resize(size);
    return std::nullopt;
}

}  // namespace encoding

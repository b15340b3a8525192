#include "encoding/module1.h"

#include <cstring>

#include "encoding/code_page.h"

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

}  // namespace

std::string EncodeBase64Bytes(std::string_view bytes) {
    const std::size_t n = bytes.size();
    std::string result((n + 2) / 3 * 4, '\0');
    char* out = result.data();
    const auto* in = reinterpret_cast<const std::uint8_t*>(bytes.data());

    Group group{};
    Output output{};
    std::size_t i = 0;
    // Full groups first, with EncodeGroup's split done on the 24 bits at once, 12 bits per
    // look-up (this loop is the whole cost of the step); the short last group, if any, goes
    // through EncodeGroup.
    for (; n - i >= 3; i += 3, out += 4) {
        const unsigned bits = unsigned{in[i]} << 16 | unsigned{in[i + 1]} << 8 | in[i + 2];
        std::memcpy(out, &kPairs.chars[2 * (bits >> 12)], 2);
        std::memcpy(out + 2, &kPairs.chars[2 * (bits & 0xFFF)], 2);
    }
    if (n - i == 2) {
        group[0] = in[i];
        group[1] = in[i + 1];
        EncodeGroup(group, output, 2);
        std::memcpy(out, output.data(), 4);
    } else if (n - i == 1) {
        group[0] = in[i];
        EncodeGroup(group, output, 1);
        std::memcpy(out, output.data(), 4);
    }
    return result;
}

std::string EncodeBase64(std::u16string_view text) {
    // The bytes are only a step on the way: each thread keeps their buffer, so that an
    // encoding costs no allocation and no fresh pages for them. A buffer grown for a huge
    // text is given back afterwards.
    constexpr std::size_t kKeptBufferBytes = std::size_t{4} << 20;
    thread_local std::string buffer;
    const std::size_t n = ToCodePage936(text, buffer);
    std::string result = EncodeBase64Bytes(std::string_view(buffer.data(), n));
    if (buffer.size() > kKeptBufferBytes) std::string().swap(buffer);
    return result;
}

}  // namespace encoding

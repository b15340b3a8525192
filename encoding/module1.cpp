#include "encoding/module1.h"

#include <cstring>

#include "encoding/code_page.h"

namespace encoding {

std::string EncodeBase64Bytes(std::string_view bytes) {
    const std::size_t n = bytes.size();
    std::string result((n + 2) / 3 * 4, '\0');
    char* out = result.data();
    const auto* in = reinterpret_cast<const std::uint8_t*>(bytes.data());

    Group group{};
    Output output{};
    std::size_t i = 0;
    // Full groups first, with EncodeGroup's arithmetic on the 24 bits at once (this loop is
    // the whole cost of the step); the short last group, if any, goes through EncodeGroup.
    for (; n - i >= 3; i += 3, out += 4) {
        const unsigned bits = unsigned{in[i]} << 16 | unsigned{in[i + 1]} << 8 | in[i + 2];
        out[0] = kAlphabet[bits >> 18];
        out[1] = kAlphabet[bits >> 12 & 0x3F];
        out[2] = kAlphabet[bits >> 6 & 0x3F];
        out[3] = kAlphabet[bits & 0x3F];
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
    return EncodeBase64Bytes(ToCodePage936(text));
}

}  // namespace encoding

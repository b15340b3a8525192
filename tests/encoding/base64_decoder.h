/*
 * Packs every four characters into a 24-bit number and cuts that into one to three bytes; an empty
 * text decodes to an empty string, not to nullopt.
 */
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace testing_support {

// An independent strict decoder for checking the encoder: standard alphabet, "=" padding
// required, no other characters. Returns nothing for malformed input.
inline std::optional<std::string> DecodeBase64(std::string_view text) {
    auto value = [](char c) -> int {
        if (c >= 'A' && c <= 'Z') return c - 'A';
        if (c >= 'a' && c <= 'z') return c - 'a' + 26;
        if (c >= '0' && c <= '9') return c - '0' + 52;
        if (c == '+') return 62;
        if (c == '/') return 63;
        return -1;
    };
    if (text.size() % 4 != 0) return std::nullopt;
    std::string bytes;
    for (std::size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        int pad = 0;
        // Padding counts only at the end of the last group. An "=" elsewhere reaches value(),
        // yields -1 and fails the whole text.
        if (last && text[i + 3] == '=') pad = text[i + 2] == '=' ? 2 : 1;
        unsigned bits = 0;
        for (int k = 0; k < 4; ++k) {
            int v = k >= 4 - pad ? 0 : value(text[i + static_cast<std::size_t>(k)]);
            if (v < 0) return std::nullopt;
            bits = bits << 6 | static_cast<unsigned>(v);
        }
        // Padded places were shifted in as zeros: "YQ==" gives 0x610000, of which only 0x61 is
        // appended.
        bytes += static_cast<char>(bits >> 16 & 0xFF);
        if (pad < 2) bytes += static_cast<char>(bits >> 8 & 0xFF);
        if (pad < 1) bytes += static_cast<char>(bits & 0xFF);
    }
    return bytes;
}

}  // namespace testing_support

#pragma once

// The Base64 encoder's group step, inside the encoding library: base64.cpp builds on it, and
// its tests walk it byte by byte. Not part of the library's interface.

#include <array>
#include <cstdint>

namespace encoding {

/// The standard Base64 alphabet (RFC 4648), indexed by 6-bit value.
inline constexpr char kAlphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

/// Three data bytes of one Base64 group; index 3 is never touched.
using Group = std::array<std::uint8_t, 4>;
/// Four Base64 character codes of one group; index 4 is never touched.
using Output = std::array<char, 5>;

/// Turns one group of byteCount (1, 2 or 3) data bytes into four Base64 characters of the
/// standard alphabet ("+" and "/"), with "=" padding for a short group. Clears the bytes of
/// the group that carry no data, so a short last group never carries bytes of the one before.
inline void EncodeGroup(Group& group, Output& output, int byteCount) {
    if (byteCount == 1) {
        group[1] = 0;
        group[2] = 0;
    } else if (byteCount == 2) {
        group[2] = 0;
    }
    output[0] = kAlphabet[group[0] >> 2];
    output[1] = kAlphabet[((group[0] & 0x03) << 4) | (group[1] >> 4)];
    output[2] = kAlphabet[((group[1] & 0x0F) << 2) | (group[2] >> 6)];
    output[3] = kAlphabet[group[2] & 0x3F];
    if (byteCount == 1) output[2] = '=';
    if (byteCount <= 2) output[3] = '=';
}

}  // namespace encoding

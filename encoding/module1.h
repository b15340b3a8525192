#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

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

/// Base64 of arbitrary bytes: 4 * ceil(n / 3) characters, no line breaks.
std::string EncodeBase64Bytes(std::string_view bytes);

/// Base64 of the text's code page 936 bytes (see ToCodePage936). Any length is encoded in
/// full; the result is ASCII.
std::string EncodeBase64(std::u16string_view text);

/// EncodeBase64 of `text`, appended to `out` (so that a link is made without copying it).
void AppendBase64(std::u16string_view text, std::string& out);

/// Lenient Base64 decoding into `out` (replacing its contents, reusing its storage): the
/// standard alphabet, "=" padding optional but never more than the length calls for, and
/// nothing else (no white space, no URL-safe characters). Bits that a short last group
/// carries beyond its bytes are ignored. Returns nothing on success, or what is wrong with
/// the text (the first character outside the alphabet and its 1-based position, a length
/// that no byte count gives, misplaced "="), as a message; `out` is then unspecified.
std::optional<std::string> DecodeBase64(std::string_view text, std::string& out);

}  // namespace encoding

#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace encoding {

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

#pragma once

#include <string>
#include <string_view>

namespace encoding {

/// Converts UTF-16 text to its code page 936 (GBK) bytes with Microsoft's table (ICU's
/// "windows-936"): ASCII gives one byte, a Chinese character two, the euro sign 0x80.
/// A character without a mapping, and a lone surrogate, each give one "?" (0x3F).
/// The code page is fixed; the machine's locale plays no part. Any length is converted.
std::string ToCodePage936(std::u16string_view text);

/// As above, into `buffer`, whose storage is reused: grows it to at least twice the text's
/// length when it is shorter, never shrinks it, and returns the number of bytes written at
/// its start.
std::size_t ToCodePage936(std::u16string_view text, std::string& buffer);

/// Converts code page 936 bytes back to UTF-16 text with the same table. A byte sequence
/// without a mapping gives U+FFFD for each character it stands for.
std::u16string FromCodePage936(std::string_view bytes);

/// As above, into `text` (replacing its contents, reusing its storage).
void FromCodePage936(std::string_view bytes, std::u16string& text);

/// True when some character of `text` has no code page 936 form, so that ToCodePage936 (and
/// each link of the text) carries "?" in its place.
bool LosesCharacters(std::u16string_view text);

}  // namespace encoding

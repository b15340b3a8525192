#pragma once

#include <string>
#include <string_view>

namespace encoding {

/// Converts UTF-16 text to its code page 936 (GBK) bytes with Microsoft's table (ICU's
/// "windows-936"): ASCII gives one byte, a Chinese character two, the euro sign 0x80.
/// A character without a mapping (default-ignorable ones such as U+200B included) gives its
/// UTF-8 bytes, percent-encoded as an IRI's characters are in a URI (RFC 3987, 3.1): "ö" gives
/// "%C3%B6", U+1F600 "%F0%9F%98%80"; a lone surrogate gives those of U+FFFD, "%EF%BF%BD".
/// That is what a browser sends for such an address. The code page is fixed; the machine's
/// locale plays no part. Any length is converted.
std::string ToCodePage936(std::u16string_view text);

/// As above, into `buffer`, whose storage is reused: grows it to at least twice the text's
/// length when it is shorter, and further when percent-encoded characters need the room;
/// never shrinks it. Returns the number of bytes written at its start.
std::size_t ToCodePage936(std::u16string_view text, std::string& buffer);

/// Converts code page 936 bytes back to UTF-16 text with the same table. A byte sequence
/// without a mapping gives U+FFFD for each character it stands for.
std::u16string FromCodePage936(std::string_view bytes);

/// As above, into `text` (replacing its contents, reusing its storage).
void FromCodePage936(std::string_view bytes, std::u16string& text);

}  // namespace encoding

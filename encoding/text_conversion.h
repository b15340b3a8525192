#pragma once

// Conversions between the Unicode forms that text takes in the program: UTF-8 (the command
// line, the browser's answers, decoded addresses), UTF-16 (what the encoder works on) and wide
// characters (the window toolkit's strings).

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace encoding {

/// Length of the run of ASCII bytes (0x00 to 0x7F) that `bytes` starts with.
std::size_t CountAscii(std::string_view bytes);

/// Position of the first byte that does not belong to a well-formed UTF-8 sequence (overlong
/// forms, surrogates, code points above U+10FFFF and truncated sequences are all ill-formed),
/// counted from the start of `bytes`: the lead byte of the sequence that breaks off, or a
/// stray continuation byte. Nothing when all of `bytes` is valid UTF-8.
std::optional<std::size_t> FindInvalidUtf8(std::string_view bytes);

/// Strict UTF-8 to UTF-16 into `text` (replacing its contents, reusing its storage). Returns
/// false, leaving `text` unspecified, when `bytes` is not valid UTF-8 (see FindInvalidUtf8).
bool Utf8ToUtf16(std::string_view bytes, std::u16string& text);

/// As above, into a new string; nothing when `bytes` is not valid UTF-8.
std::optional<std::u16string> Utf8ToUtf16(std::string_view bytes);

/// UTF-16 to UTF-8, appended to `out`. A lone surrogate gives U+FFFD.
void AppendUtf8(std::u16string_view text, std::string& out);

/// Wide characters (UTF-32 where wchar_t has 32 bits, as on Linux; UTF-16 where it has 16) as
/// UTF-16 code units, exactly: a character above U+FFFF becomes a surrogate pair, and a
/// surrogate code point that the text holds on its own is kept as that one code unit; a value
/// beyond U+10FFFF, which no text can hold, becomes U+FFFD.
std::u16string WideToUtf16(std::wstring_view text);

/// UTF-16 code units as wide characters: a surrogate pair becomes the one character it stands
/// for (two units where wchar_t has 16 bits), and an unpaired surrogate becomes U+FFFD.
std::wstring Utf16ToWide(std::u16string_view units);

/// `c` with an ASCII capital letter made small; every other byte as it is.
constexpr char AsciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

/// `text` with its ASCII capital letters made small; every other byte as it is.
std::string AsciiLower(std::string_view text);

/// Whether a message shows `byte` as itself in double quotes, as `"%"`: a printable ASCII
/// character other than the double quote. Anything else (white space, control bytes, the
/// double quote, bytes above 0x7E) is named by its value, as `byte 0xE4`.
bool ShowsQuoted(char byte);

}  // namespace encoding

#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace resolve {

/// A share as people paste it from a chat or a forum: the page's address somewhere in a line
/// of text, and maybe the code that opens it.
struct PastedShare {
    /// The first http or https address in the line, exactly as it stands there (its query
    /// and fragment included): what the page is loaded with.
    std::string_view address;
    /// The share code (ASCII letters and digits), empty when the line gives none.
    std::string_view code;
};

/// The longest share code taken from a line; a longer run of letters and digits after a code's
/// name is no code.
inline constexpr std::size_t kMaxShareCode = 16;

/// Finds the share in `line` (UTF-8; a byte that starts no UTF-8 character ends an address).
/// The address starts at the first "http://" or "https://" (in any letter case) and ends at
/// white space, a control character, a quote ('"', '\'', '`', or a typographic one), '<', '>',
/// full-width or CJK punctuation ("，", "。", "）", "】", "」" ...), or where a code's Chinese
/// name follows it without a space; everything else an address may hold stays in it. The
/// code is the first one named outside the address: "提取码", "提取碼", "密码", "密碼",
/// "访问码", "code" or "pwd" (these two in any letter case, not the end of a longer word),
/// then one or more of ':', '：', '=' and white space, then 1 to kMaxShareCode ASCII letters
/// and digits. Without one, the address's own query parameter "pwd" gives it, when its value
/// is such a code. Returns nullopt when the line holds no http or https address.
std::optional<PastedShare> ReadPastedLine(std::string_view line);

}  // namespace resolve

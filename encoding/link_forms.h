#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace encoding {

/// Which download manager's link: the kinds of link, in the order they are printed.
enum class LinkKind { kThunder, kFlashGet, kQqdl };

/// One link form, as the managers expect it and as the program names it. The prefix and the
/// markers are ASCII, so these bytes are also their code page 936 and UTF-8 forms.
struct LinkForm {
    LinkKind kind;
    /// How people and the converter's --form name it: the scheme, in lower case.
    std::string_view name;
    /// The scheme and "//", exactly as the manager writes it.
    std::string_view prefix;
    /// What the address is wrapped in before it is Base64-encoded (empty: nothing).
    std::string_view open, close;
    /// The download manager's own name, for messages.
    std::string_view manager;
};

/// Every link form, the one list the program, its help, completion, desktop entry and tests
/// are made from. A form's link is its prefix + Base64(open + address + close).
inline constexpr std::array<LinkForm, 3> kLinkForms = {{
    {LinkKind::kThunder, "thunder", "thunder://", "AA", "ZZ", "Thunder"},
    {LinkKind::kFlashGet, "flashget", "Flashget://", "[FLASHGET]", "[FLASHGET]", "FlashGet"},
    {LinkKind::kQqdl, "qqdl", "qqdl://", "", "", "QQ Whirlwind"},
}};

/// The row of kLinkForms for `kind`.
constexpr const LinkForm& LinkFormFor(LinkKind kind) {
    for (const LinkForm& row : kLinkForms)
        if (row.kind == kind) return row;
    return kLinkForms[0];
}

/// Every kind of link, in the order of kLinkForms.
inline constexpr std::array<LinkKind, kLinkForms.size()> kAllLinkKinds = [] {
    std::array<LinkKind, kLinkForms.size()> kinds{};
    for (std::size_t i = 0; i < kinds.size(); ++i) kinds[i] = kLinkForms[i].kind;
    return kinds;
}();

inline constexpr std::string_view kThunderPrefix = LinkFormFor(LinkKind::kThunder).prefix;
inline constexpr std::string_view kFlashGetPrefix = LinkFormFor(LinkKind::kFlashGet).prefix;
inline constexpr std::string_view kQqdlPrefix = LinkFormFor(LinkKind::kQqdl).prefix;
inline constexpr std::string_view kThunderOpen = LinkFormFor(LinkKind::kThunder).open;
inline constexpr std::string_view kThunderClose = LinkFormFor(LinkKind::kThunder).close;
inline constexpr std::string_view kFlashGetMarker = LinkFormFor(LinkKind::kFlashGet).open;
/// The FlashGet marker without its brackets, which some tools put at the end instead.
inline constexpr std::string_view kFlashGetBareMarker =
    kFlashGetMarker.substr(1, kFlashGetMarker.size() - 2);

/// The kind of link named `name` (LinkForm::name, in any letter case); nothing for another
/// name.
std::optional<LinkKind> LinkKindNamed(std::string_view name);

/// "thunder://" + Base64("AA" + address + "ZZ"), over code page 936 bytes (see ToCodePage936:
/// a character that the code page lacks is percent-encoded). The address is otherwise used
/// unchanged.
std::string ThunderLink(std::u16string_view address);

/// "Flashget://" + Base64("[FLASHGET]" + address + "[FLASHGET]"), as ThunderLink.
std::string FlashGetLink(std::u16string_view address);

/// "qqdl://" + Base64(address), as ThunderLink.
std::string QqdlLink(std::u16string_view address);

/// The link of `address` of `kind`: ThunderLink, FlashGetLink or QqdlLink.
std::string EncodeLink(LinkKind kind, std::u16string_view address);

/// Removes white space from both ends: ASCII white space (space, tab, CR, LF, VT, FF), the
/// no-break space U+00A0, the ideographic space U+3000 and the byte order mark U+FEFF, all as
/// UTF-8.
std::string_view Trim(std::string_view text);

/// The kind of link whose scheme `text` starts with, in any letter case ("thunder://",
/// "flashget://", "qqdl://"), after surrounding white space (see Trim); nothing for any other
/// text.
std::optional<LinkKind> LinkKindOf(std::string_view text);

/// How the bytes of a decoded address are read as text.
enum class Charset {
    kAuto,  ///< strict UTF-8 when the bytes are valid UTF-8, code page 936 otherwise
    kUtf8,  ///< strict UTF-8 only
    kGbk,   ///< code page 936 only
};

/// Links nested deeper than this are refused. Each layer of Base64 makes its link a third
/// longer than the link it carries, so only an input of many kilobytes reaches the limit.
inline constexpr int kMaxNesting = 32;

/// The decoder of all three link forms. Decodes one link after another, reusing its buffers
/// so that a long batch allocates next to nothing per line.
class Decoder {
  public:
    /// What Decode made of a line.
    enum class Status {
        kDecoded,   ///< Address() holds the direct address
        kNotALink,  ///< not one of the three forms; the line stands as it is
        kFailed,    ///< one of the three forms but not decodable; Error() says why
    };

    explicit Decoder(Charset charset = Charset::kAuto) : m_charset(charset) {}

    /// Decodes `line`, one link without its line ending. Accepted: the three schemes in any
    /// letter case; white space around the link; Base64 without its "=" padding (see
    /// DecodeBase64); for FlashGet an "&..." tail after the Base64 text and a closing marker
    /// with or without brackets; a link whose address is again a manager link, decoded again
    /// until a plain address comes out (up to kMaxNesting layers). The address is refused when
    /// its bytes do not form text in the charset, when it holds a NUL character or a line
    /// break, since it would not come out as one line, and when it is empty or white space
    /// only (see Trim): such a link names nothing to download.
    Status Decode(std::string_view line);

    /// After kDecoded: the address as UTF-8, valid until the next Decode call.
    std::string_view Address() const { return m_address; }
    /// After kFailed: what is wrong, valid until the next Decode call.
    const std::string& Error() const { return m_error; }

  private:
    Status Fail(int depth, std::string what);
    Status Finish(std::string_view bytes);
    Status Read(std::string_view bytes);

    Charset m_charset;
    std::array<std::string, 2> m_layers;
    std::u16string m_text;
    std::string m_utf8;
    std::string m_error;
    std::string_view m_address;
};

}  // namespace encoding

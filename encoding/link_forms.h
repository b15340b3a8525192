#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace encoding {

/// The three download-manager link forms, in the order they are printed.
enum class Form { Thunder, FlashGet, Qqdl };
inline constexpr std::array<Form, 3> kAllForms = {Form::Thunder, Form::FlashGet, Form::Qqdl};

/// Scheme prefixes and markers of the three link forms, exactly as the managers expect them.
/// They are ASCII, so these bytes are also their code page 936 and UTF-8 forms.
inline constexpr std::string_view kThunderPrefix = "thunder://";
inline constexpr std::string_view kFlashGetPrefix = "Flashget://";
inline constexpr std::string_view kQqdlPrefix = "qqdl://";
inline constexpr std::string_view kThunderOpen = "AA";
inline constexpr std::string_view kThunderClose = "ZZ";
inline constexpr std::string_view kFlashGetMarker = "[FLASHGET]";
/// The FlashGet marker without its brackets, which some tools put at the end instead.
inline constexpr std::string_view kFlashGetBareMarker =
    kFlashGetMarker.substr(1, kFlashGetMarker.size() - 2);

/// "thunder://" + Base64("AA" + address + "ZZ"), over code page 936 bytes (see ToCodePage936:
/// a character that the code page lacks is percent-encoded). The address is otherwise used
/// unchanged.
std::string ThunderLink(std::u16string_view address);

/// "Flashget://" + Base64("[FLASHGET]" + address + "[FLASHGET]"), as ThunderLink.
std::string FlashGetLink(std::u16string_view address);

/// "qqdl://" + Base64(address), as ThunderLink.
std::string QqdlLink(std::u16string_view address);

/// The link of `address` in `form`: ThunderLink, FlashGetLink or QqdlLink.
std::string EncodeLink(Form form, std::u16string_view address);

/// Removes white space from both ends: ASCII white space (space, tab, CR, LF, VT, FF), the
/// no-break space U+00A0, the ideographic space U+3000 and the byte order mark U+FEFF, all as
/// UTF-8.
std::string_view Trim(std::string_view text);

/// The link form whose scheme `text` starts with, in any letter case ("thunder://",
/// "flashget://", "qqdl://"), after surrounding white space (see Trim); nothing for any other
/// text.
std::optional<Form> LinkFormOf(std::string_view text);

/// How the bytes of a decoded address are read as text.
enum class Charset {
    Auto,  ///< strict UTF-8 when the bytes are valid UTF-8, code page 936 otherwise
    Utf8,  ///< strict UTF-8 only
    Gbk,   ///< code page 936 only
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
        Decoded,   ///< Address() holds the direct address
        NotALink,  ///< not one of the three forms; the line stands as it is
        Failed,    ///< one of the three forms but not decodable; Error() says why
    };

    explicit Decoder(Charset charset = Charset::Auto) : m_charset(charset) {}

    /// Decodes `line`, one link without its line ending. Accepted: the three schemes in any
    /// letter case; white space around the link; Base64 without its "=" padding (see
    /// DecodeBase64); for FlashGet an "&..." tail after the Base64 text and a closing marker
    /// with or without brackets; a link whose address is again a manager link, decoded again
    /// until a plain address comes out (up to kMaxNesting layers). The address is refused when
    /// its bytes do not form text in the charset, or when it holds a NUL character or a line
    /// break, since it would not come out as one line.
    Status Decode(std::string_view line);

    /// After Decoded: the address as UTF-8, valid until the next Decode call.
    std::string_view Address() const { return m_address; }
    /// After Failed: what is wrong, valid until the next Decode call.
    const std::string& Error() const { return m_error; }

  private:
    Status Fail(int depth, std::string what);
    Status Finish(std::string_view bytes);

    Charset m_charset;
    std::array<std::string, 2> m_layers;
    std::u16string m_text;
    std::string m_utf8;
    std::string m_error;
    std::string_view m_address;
};

}  // namespace encoding

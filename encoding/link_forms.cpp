#include "encoding/link_forms.h"

#include <cstdint>
#include <cstring>

#include "encoding/base64.h"
#include "encoding/code_page.h"
#include "encoding/text_conversion.h"
#include "i18n/messages.h"

namespace encoding {
namespace {

// The parts that make up a link of each form, for the encoder and the decoder alike.
struct LinkParts {
    std::string_view prefix, open, close;
};

constexpr LinkParts PartsOf(LinkKind kind) {
    const LinkForm& row = LinkFormFor(kind);
    return {row.prefix, row.open, row.close};
}

// The UTF-16 form of each form's ASCII markers, made at compile time: the encoder wraps the
// address in its markers first and converts the whole to code page 936 after.
struct Utf16Text {
    std::array<char16_t, 16> units{};
    std::size_t size = 0;
    constexpr std::u16string_view View() const { return {units.data(), size}; }
};

constexpr Utf16Text ToUtf16(std::string_view ascii) {
    Utf16Text text;
    for (char c : ascii) text.units[text.size++] = static_cast<char16_t>(c);
    return text;
}

struct Utf16Markers {
    Utf16Text open, close;
};

constexpr std::array<Utf16Markers, kLinkForms.size()> kUtf16Markers = [] {
    std::array<Utf16Markers, kLinkForms.size()> markers{};
    for (std::size_t i = 0; i < markers.size(); ++i)
        markers[i] = {ToUtf16(kLinkForms[i].open), ToUtf16(kLinkForms[i].close)};
    return markers;
}();

constexpr std::size_t IndexOf(LinkKind kind) {
    for (std::size_t i = 0; i < kLinkForms.size(); ++i)
        if (kLinkForms[i].kind == kind) return i;
    return 0;
}

std::string MakeLink(std::string_view prefix, std::u16string_view open, std::u16string_view address,
                     std::u16string_view close) {
    std::u16string wrapped;
    wrapped.reserve(open.size() + address.size() + close.size());
    wrapped.append(open).append(address).append(close);
    std::string link(prefix);
    AppendBase64(wrapped, link);
    return link;
}

bool IsAsciiSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

// The white space of Trim beyond ASCII, as UTF-8: U+00A0, U+3000 and U+FEFF.
constexpr std::string_view kWideSpaces[] = {"\u00A0", "\u3000", "\uFEFF"};

// Length of the white space that `text` (not empty) starts with, or with kAtEnd ends with;
// 0 for none.
template <bool kAtEnd>
std::size_t SpaceAtEdge(std::string_view text) {
    const char edge = kAtEnd ? text.back() : text.front();
    if (static_cast<std::uint8_t>(edge) < 0x80) return IsAsciiSpace(edge) ? 1 : 0;
    for (std::string_view space : kWideSpaces)
        if (kAtEnd ? text.ends_with(space) : text.starts_with(space)) return space.size();
    return 0;
}

// A scheme made ready at compile time for comparison in any letter case: byte b of a text
// matches where (b | fold) == lower, with fold 0x20 at the letters, which takes both cases of
// a letter (and nothing else) to the lower one, and 0 elsewhere.
struct Scheme {
    LinkKind kind{};
    std::size_t size = 0;
    std::array<char, 16> lower{}, fold{};
};

constexpr Scheme MakeScheme(LinkKind kind) {
    const std::string_view prefix = PartsOf(kind).prefix;
    Scheme scheme{kind, prefix.size(), {}, {}};
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        const char c = prefix[i];
        const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        scheme.fold[i] = letter ? '\x20' : '\0';
        scheme.lower[i] = static_cast<char>(c | scheme.fold[i]);
    }
    return scheme;
}

constexpr std::array<Scheme, kLinkForms.size()> kSchemes = [] {
    std::array<Scheme, kLinkForms.size()> schemes{};
    for (std::size_t i = 0; i < schemes.size(); ++i) schemes[i] = MakeScheme(kLinkForms[i].kind);
    return schemes;
}();
static_assert(
    [] {
        for (std::size_t a = 0; a < kSchemes.size(); ++a) {
            if (kSchemes[a].fold[0] == '\0') return false;
            for (std::size_t b = a + 1; b < kSchemes.size(); ++b)
                if (kSchemes[a].lower[0] == kSchemes[b].lower[0]) return false;
        }
        return true;
    }(),
    "SchemeOf tells the forms apart by their first letter, in either case");

// The kind of a link already trimmed of white space.
std::optional<LinkKind> SchemeOf(std::string_view text) {
    if (text.empty()) return std::nullopt;
    for (const Scheme& scheme : kSchemes) {
        if ((text[0] | scheme.fold[0]) != scheme.lower[0]) continue;
        if (text.size() < scheme.size) return std::nullopt;
        for (std::size_t i = 1; i < scheme.size; ++i)
            if ((text[i] | scheme.fold[i]) != scheme.lower[i]) return std::nullopt;
        return scheme.kind;
    }
    return std::nullopt;
}

// Takes the markers of `kind` off its decoded bytes; says what is wrong when they are not
// there. FlashGet's closing marker may also come without its brackets.
std::optional<std::string> Unwrap(LinkKind kind, std::string_view& address) {
    const LinkParts parts = PartsOf(kind);
    if (!address.starts_with(parts.open)) {
        return i18n::Format(_("no \"%s\" at the start of the decoded text"),
                            std::string(parts.open).c_str());
    }
    address.remove_prefix(parts.open.size());
    if (address.ends_with(parts.close)) {
        address.remove_suffix(parts.close.size());
        return std::nullopt;
    }
    if (kind != LinkKind::kFlashGet) {
        return i18n::Format(_("no \"%s\" at the end of the decoded text"),
                            std::string(parts.close).c_str());
    }
    // The bracketed marker ends in "]", the bare one in "T": they cannot be confused.
    if (address.ends_with(kFlashGetBareMarker)) {
        address.remove_suffix(kFlashGetBareMarker.size());
        return std::nullopt;
    }
    return i18n::Format(_("no \"%1$s\" or \"%2$s\" at the end of the decoded text"),
                        std::string(parts.close).c_str(), std::string(kFlashGetBareMarker).c_str());
}

bool IsNulOrLineBreak(char c) { return c == '\0' || c == '\n' || c == '\r'; }

// Index of the first NUL, CR or LF byte of `bytes`, or its size when there is none.
std::size_t FindNulOrLineBreak(std::string_view bytes) {
    std::size_t i = 0;
    // Eight bytes at a time past those that are all 0x0E or above.
    for (; bytes.size() - i >= 8; i += 8) {
        std::uint64_t word;
        std::memcpy(&word, bytes.data() + i, 8);
        constexpr std::uint64_t kOnes = 0x0101010101010101u;
        if (((word - kOnes * 0x0E) & ~word & kOnes * 0x80) == 0) continue;
        for (std::size_t k = i; k < i + 8; ++k)
            if (IsNulOrLineBreak(bytes[k])) return k;
    }
    for (; i < bytes.size(); ++i)
        if (IsNulOrLineBreak(bytes[i])) return i;
    return bytes.size();
}

}  // namespace

std::string EncodeLink(LinkKind kind, std::u16string_view address) {
    const std::size_t i = IndexOf(kind);
    return MakeLink(kLinkForms[i].prefix, kUtf16Markers[i].open.View(), address,
                    kUtf16Markers[i].close.View());
}

std::string ThunderLink(std::u16string_view address) {
    return EncodeLink(LinkKind::kThunder, address);
}

std::string FlashGetLink(std::u16string_view address) {
    return EncodeLink(LinkKind::kFlashGet, address);
}

std::string QqdlLink(std::u16string_view address) { return EncodeLink(LinkKind::kQqdl, address); }

std::optional<LinkKind> LinkKindNamed(std::string_view name) {
    for (const LinkForm& row : kLinkForms) {
        if (row.name.size() != name.size()) continue;
        bool same = true;
        for (std::size_t i = 0; i < name.size() && same; ++i)
            same = AsciiLower(name[i]) == row.name[i];
        if (same) return row.kind;
    }
    return std::nullopt;
}

std::string_view Trim(std::string_view text) {
    while (!text.empty()) {
        const std::size_t n = SpaceAtEdge<false>(text);
        if (n == 0) break;
        text.remove_prefix(n);
    }
    while (!text.empty()) {
        const std::size_t n = SpaceAtEdge<true>(text);
        if (n == 0) break;
        text.remove_suffix(n);
    }
    return text;
}

std::optional<LinkKind> LinkKindOf(std::string_view text) { return SchemeOf(Trim(text)); }

Decoder::Status Decoder::Fail(int depth, std::string what) {
    if (depth > 0) {
        // TRANSLATORS: %1$d counts the links from the outermost, which is level 1; %2$s says
        // what is wrong with the one at that level.
        what = i18n::Format(_("nested link at level %1$d: %2$s"), depth + 1, what.c_str());
    }
    m_error = std::move(what);
    return Status::kFailed;
}

Decoder::Status Decoder::Decode(std::string_view line) {
    std::string_view link = Trim(line);
    std::optional<LinkKind> kind = SchemeOf(link);
    if (!kind) return Status::kNotALink;

    for (int depth = 0;; ++depth) {
        std::string_view payload = link.substr(PartsOf(*kind).prefix.size());
        if (*kind == LinkKind::kFlashGet) payload = payload.substr(0, payload.find('&'));
        // The previous layer's bytes hold `link`; this layer decodes into the other buffer.
        std::string& bytes = m_layers[static_cast<std::size_t>(depth % 2)];
        if (auto error = DecodeBase64(payload, bytes)) return Fail(depth, std::move(*error));

        std::string_view address = bytes;
        if (auto error = Unwrap(*kind, address)) return Fail(depth, std::move(*error));

        const std::string_view inner = Trim(address);
        kind = SchemeOf(inner);
        if (!kind) return Finish(address);
        if (depth + 2 > kMaxNesting)
            return Fail(0, i18n::Format(_("links nested more than %d deep"), kMaxNesting));
        link = inner;
    }
}

Decoder::Status Decoder::Finish(std::string_view bytes) {
    const Status status = Read(bytes);
    // Judged as text: a code page 936 address may hold bytes that read as white space in UTF-8.
    if (status == Status::kDecoded && Trim(m_address).empty())
        return Fail(0, _("the link's address is empty"));
    return status;
}

// The address that `bytes` give in the charset, or why they give none.
Decoder::Status Decoder::Read(std::string_view bytes) {
    const std::size_t refused = FindNulOrLineBreak(bytes);
    if (refused < bytes.size()) {
        return Fail(0, bytes[refused] == '\0' ? _("the address contains a NUL character")
                                              : _("the address contains a line break"));
    }
    // Valid UTF-8 is taken as it is, ASCII included, which reads the same in code page 936.
    if (m_charset != Charset::kGbk) {
        const std::optional<std::size_t> invalid = FindInvalidUtf8(bytes);
        if (!invalid) {
            m_address = bytes;
            return Status::kDecoded;
        }
        if (m_charset == Charset::kUtf8) {
            // An ASCII byte is never where UTF-8 goes wrong: the byte is shown by its value.
            return Fail(
                0,
                i18n::Format(_("the address is not valid UTF-8 (byte 0x%1$02X at byte %2$zu)"),
                             unsigned{static_cast<unsigned char>(bytes[*invalid])}, *invalid + 1));
        }
    }
    // The ASCII that the address starts with, mostly its scheme and host, is the same in UTF-8
    // and goes over as it is. (Further on, a byte in the ASCII range may be the trail byte of
    // a two-byte character, so only the leading run is safe to pass by the converter.)
    const std::size_t ascii = CountAscii(bytes);
    FromCodePage936(bytes.substr(ascii), m_text);
    // The converter puts U+FFFD for each byte sequence without a mapping; no mapped sequence
    // stands for U+FFFD itself.
    if (m_text.find(u'\uFFFD') != std::u16string::npos) {
        return Fail(0, m_charset == Charset::kGbk
                           ? _("the address is not code page 936 text")
                           : _("the address is neither UTF-8 nor code page 936 text"));
    }
    m_utf8.assign(bytes.substr(0, ascii));
    AppendUtf8(m_text, m_utf8);
    m_address = m_utf8;
    return Status::kDecoded;
}

}  // namespace encoding

/*
 * Turns addresses into links of three forms and links back into addresses, with the UTF-8, UTF-16
 * and Base64 conversions this takes. Decoder::Decode trims a line, tells the form by its scheme,
 * decodes the Base64 payload and strips the form's markers; while the result is itself a link, it
 * goes round again, up to a limit. Finish then refuses NUL and line breaks and brings the address
 * to UTF-8 by the chosen charset. The layers decode by turns into the two buffers of m_layers, one
 * being read while the other is written.
 */
#include "cli/links_core.h"

#include <cstdint>
#include <cstring>

#include "encoding/code_page.h"
#include "encoding/link_forms.h"

namespace links {
namespace {

// Length of the well-formed UTF-8 sequence at bytes[i], storing its code point, or 0.
std::size_t Utf8Sequence(std::string_view bytes, std::size_t i, char32_t& codePoint) {
    // Unsigned, since a plain char may be signed and a lead byte would then compare as negative.
    // `i` must be below bytes.size().
    const auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(bytes[k]); };
    const std::uint8_t lead = byte(i);
    if (lead < 0x80) {
        codePoint = lead;
        return 1;
    }
    std::size_t length;
    std::uint8_t low = 0x80, high = 0xBF;  // range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;   // overlong
        if (lead == 0xED) high = 0x9F;  // surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;   // overlong
        if (lead == 0xF4) high = 0x8F;  // above U+10FFFF
    } else {
        // 80 to BF are continuation bytes, C0 and C1 could begin only overlong forms, and F5 and
        // up would lie above U+10FFFF.
        return 0;
    }
    if (bytes.size() - i < length) return 0;
    if (byte(i + 1) < low || byte(i + 1) > high) return 0;
    // The shift leaves the lead byte's payload bits: 0x1F, 0x0F or 0x07 for a length of 2, 3 or 4.
    // E3 80 80 gives 3, then 0xC0, then 0x3000.
    char32_t value = lead & (0x7F >> length);
    value = value << 6 | (byte(i + 1) & 0x3F);
    for (std::size_t k = 2; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return 0;
        value = value << 6 | (byte(i + k) & 0x3F);
    }
    codePoint = value;
    return length;
}

// Index of the first byte at or after `from` that is not ASCII, eight bytes at a time.
std::size_t SkipAscii(std::string_view bytes, std::size_t from) {
    std::size_t i = from;
    // `from` must not exceed the size, or the unsigned difference wraps. The mask tests the top
    // bit of each byte, so the machine's byte order does not matter; the loop after this one finds
    // the exact byte.
    for (; bytes.size() - i >= 8; i += 8) {
        std::uint64_t word;
        std::memcpy(&word, bytes.data() + i, 8);
        if (word & 0x8080808080808080u) break;
    }
    while (i < bytes.size() && static_cast<std::uint8_t>(bytes[i]) < 0x80) ++i;
    return i;
}

// Independent of the locale. Bytes from 0x80 up never count, so trimming by this test cannot cut
// into a UTF-8 character.
bool IsAsciiSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

// Length of the white space (see Trim) that starts at text[i], or 0. The UTF-8 forms of
// U+00A0, U+3000 and U+FEFF are C2 A0, E3 80 80 and EF BB BF.
std::size_t SpaceAt(std::string_view text, std::size_t i) {
    const std::string_view rest = text.substr(i);
    // Needs i < text.size(). The literals below match only if the compiler encodes narrow strings
    // as UTF-8.
    switch (static_cast<std::uint8_t>(rest[0])) {
        case 0xC2:
            return rest.starts_with("\u00A0") ? 2 : 0;
        case 0xE3:
            return rest.starts_with("\u3000") ? 3 : 0;
        case 0xEF:
            return rest.starts_with("\uFEFF") ? 3 : 0;
    }
    return IsAsciiSpace(rest[0]) ? 1 : 0;
}

// Length of the white space that ends at text[end - 1], or 0.
std::size_t SpaceBefore(std::string_view text, std::size_t end) {
    const std::string_view head = text.substr(0, end);
    // The last byte only picks the candidate, as other characters end in it too: C3 A0 ends in A0
    // but is a letter, so the whole sequence is compared. `end` must be above 0.
    switch (static_cast<std::uint8_t>(head.back())) {
        case 0xA0:
            return head.ends_with("\u00A0") ? 2 : 0;
        case 0x80:
            return head.ends_with("\u3000") ? 3 : 0;
        case 0xBF:
            return head.ends_with("\uFEFF") ? 3 : 0;
    }
    return IsAsciiSpace(head.back()) ? 1 : 0;
}

// Folds only the ASCII letters of `text`; `lowerPrefix` must be in lower case already, or it never
// matches.
bool StartsWithIgnoringCase(std::string_view text, std::string_view lowerPrefix) {
    if (text.size() < lowerPrefix.size()) return false;
    for (std::size_t i = 0; i < lowerPrefix.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != lowerPrefix[i]) return false;
    }
    return true;
}

// Indexed by Form's numeric value, so the order here must follow the enum's.
constexpr std::string_view kLowerPrefixes[] = {"thunder://", "flashget://", "qqdl://"};

std::string_view LowerPrefix(Form form) { return kLowerPrefixes[static_cast<int>(form)]; }

// The form of a link already trimmed of white space.
std::optional<Form> SchemeOf(std::string_view text) {
    if (text.empty()) return std::nullopt;
    Form form;
    switch (text[0]) {
        case 't':
        case 'T':
            form = Form::Thunder;
            break;
        case 'f':
        case 'F':
            form = Form::FlashGet;
            break;
        case 'q':
        case 'Q':
            form = Form::Qqdl;
            break;
        default:
            return std::nullopt;
    }
    // The first letter only picks a candidate, which works while the schemes all begin
    // differently: "tail" gets as far as Thunder and is turned down here.
    if (!StartsWithIgnoringCase(text, LowerPrefix(form))) return std::nullopt;
    return form;
}

// Base64 values by character; 0x80 marks a character outside the alphabet.
constexpr std::array<std::uint8_t, 256> kBase64Values = [] {
    std::array<std::uint8_t, 256> values{};
    values.fill(0x80);
    constexpr std::string_view alphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (std::size_t v = 0; v < alphabet.size(); ++v)
        values[static_cast<std::uint8_t>(alphabet[v])] = static_cast<std::uint8_t>(v);
    return values;
}();

// For error messages: a visible ASCII character comes in quotes, while a space, a quote, a control
// character or a byte above ASCII comes as hex, such as "byte 0x20".
std::string Quoted(char c) {
    const auto byte = static_cast<std::uint8_t>(c);
    if (byte > 0x20 && byte < 0x7F && c != '"') return std::string("\"") + c + "\"";
    static constexpr char kHex[] = "0123456789ABCDEF";
    return std::string("byte 0x") + kHex[byte >> 4] + kHex[byte & 0xF];
}

// Byte views of the three markers: the encoding layer keeps them as UTF-16, and they are ASCII.
std::string Ascii(std::u16string_view text) { return std::string(text.begin(), text.end()); }
const std::string kThunderOpen = Ascii(encoding::kThunderOpen);
const std::string kThunderClose = Ascii(encoding::kThunderClose);
const std::string kFlashGetMarker = Ascii(encoding::kFlashGetMarker);
// The marker without its brackets. It must stay below kFlashGetMarker, since these strings are
// initialized in the order of their definitions.
const std::string kFlashGetBareMarker = kFlashGetMarker.substr(1, kFlashGetMarker.size() - 2);

}  // namespace

// The index is that of the sequence's first byte, even when a later byte is the wrong one: "a"
// followed by a cut-off E3 80 gives 1.
std::optional<std::size_t> FindInvalidUtf8(std::string_view bytes) {
    std::size_t i = SkipAscii(bytes, 0);
    while (i < bytes.size()) {
        char32_t codePoint;
        const std::size_t length = Utf8Sequence(bytes, i, codePoint);
        if (length == 0) return i;
        i = SkipAscii(bytes, i + length);
    }
    return std::nullopt;
}

// One UTF-16 unit per byte is the most that can be needed, so the reserve suffices. On false,
// `text` holds what came before the bad sequence.
bool Utf8ToUtf16(std::string_view bytes, std::u16string& text) {
    text.clear();
    text.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        char32_t c;
        const std::size_t length = Utf8Sequence(bytes, i, c);
        if (length == 0) return false;
        i += length;
        if (c < 0x10000) {
            text += static_cast<char16_t>(c);
        } else {
            // U+1F600 less 0x10000 is 0xF600: its upper ten bits, 0x3D, make D83D and its lower
            // ten, 0x200, make DE00.
            text += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
            text += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        }
    }
    return true;
}

// Adds to `out` without clearing it. A surrogate without its partner becomes U+FFFD, so the output
// is well-formed whatever the input.
void AppendUtf8(std::u16string_view text, std::string& out) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDFFF) {
            const bool pair = c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
                              text[i + 1] <= 0xDFFF;
            if (pair) {
                // The increment inside the expression consumes the second half of the pair, which
                // the loop would otherwise meet as a lone surrogate.
                c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
            } else {
                c = 0xFFFD;
            }
        }
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | c >> 6);
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | c >> 12);
            out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | c >> 18);
            out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
            out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
}

std::string_view Trim(std::string_view text) {
    std::size_t begin = 0, end = text.size();
    while (begin < end) {
        const std::size_t n = SpaceAt(text, begin);
        if (n == 0) break;
        begin += n;
    }
    while (end > begin) {
        const std::size_t n = SpaceBefore(text, end);
        // SpaceBefore looks at the text from its very start, including what was trimmed in front,
        // so this keeps `end` from falling below `begin`.
        if (n == 0 || end - n < begin) break;
        end -= n;
    }
    return text.substr(begin, end - begin);
}

std::optional<Form> LinkFormOf(std::string_view text) { return SchemeOf(Trim(text)); }

// Returns the error message, or nothing on success; after an error `out` may hold part of the
// result. `out` must not be the storage behind `text`, as it is resized and written while `text`
// is read.
std::optional<std::string> DecodeBase64(std::string_view text, std::string& out) {
    std::size_t length = text.size();
    std::size_t padding = 0;
    // At most two "=" come off. A third stays in the text and is reported as a bad character: in
    // "QQ===" it is character 3.
    while (length > 0 && text[length - 1] == '=' && padding < 2) {
        --length;
        ++padding;
    }
    const std::size_t tail = length % 4;
    // A last group of two characters gives one byte, one of three gives two. A lone character
    // gives none and is refused below.
    out.resize(length / 4 * 3 + (tail > 1 ? tail - 1 : 0));
    const auto* in = reinterpret_cast<const std::uint8_t*>(text.data());
    auto* bytes = reinterpret_cast<std::uint8_t*>(out.data());
    std::size_t i = 0;
    for (; length - i >= 4; i += 4, bytes += 3) {
        const std::uint8_t a = kBase64Values[in[i]], b = kBase64Values[in[i + 1]],
                           c = kBase64Values[in[i + 2]], d = kBase64Values[in[i + 3]];
        // Valid values stay below 0x40, so one test of the combined bits covers all four
        // characters; the code below finds which one was bad.
        if ((a | b | c | d) & 0x80) break;
        const unsigned bits = unsigned{a} << 18 | unsigned{b} << 12 | unsigned{c} << 6 | d;
        bytes[0] = static_cast<std::uint8_t>(bits >> 16);
        bytes[1] = static_cast<std::uint8_t>(bits >> 8);
        bytes[2] = static_cast<std::uint8_t>(bits);
    }
    // What is left: the short last group, or the group with the character that stopped the
    // loop above.
    unsigned bits = 0;
    // Four only when a bad character stopped the loop, and then the scan below returns. Otherwise
    // this equals `tail`, on which the final steps rely.
    const std::size_t left = length - i < 4 ? length - i : 4;
    for (std::size_t k = i; k < i + left; ++k) {
        const std::uint8_t v = kBase64Values[in[k]];
        if (v & 0x80)
            return "bad Base64 text: " + Quoted(text[k]) + " at character " + std::to_string(k + 1);
        bits = bits << 6 | v;
    }
    // Six bits cannot fill a byte. Padding may be missing or partial: "QQ", "QQ=" and "QQ==" all
    // pass, while "QUI==" and "QUJD=" do not.
    if (tail == 1) return "bad Base64 text: one character too many at the end";
    // "=" stands only for the characters that a short last group lacks.
    if (padding > 0 && (tail == 0 || tail + padding > 4))
        return "bad Base64 text: \"=\" where no padding belongs";
    // "QUI" collects 18 bits, of which the upper 16 are "AB"; "QQ" collects 12, of which the upper
    // 8 are "A".
    if (tail == 3) {
        bytes[0] = static_cast<std::uint8_t>(bits >> 10);
        bytes[1] = static_cast<std::uint8_t>(bits >> 2);
    } else if (tail == 2) {
        bytes[0] = static_cast<std::uint8_t>(bits >> 4);
    }
    return std::nullopt;
}

std::string EncodeLink(Form form, std::u16string_view address) {
    switch (form) {
        case Form::Thunder:
            return encoding::ThunderLink(address);
        case Form::FlashGet:
            return encoding::FlashGetLink(address);
        case Form::Qqdl:
            // Leaves the switch for the return below, so that every path returns a link.
            break;
    }
    return encoding::QqdlLink(address);
}

// True when a trip to code page 936 and back does not give the same text.
bool LosesCharacters(std::u16string_view address) {
    return encoding::FromCodePage936(encoding::ToCodePage936(address)) != address;
}

// Returns Failed so that callers can report and return in one statement. Levels count from 1 and
// the outermost goes unnamed: depth 1 reads "nested link at level 2".
Decoder::Status Decoder::Fail(int depth, std::string what) {
    if (depth > 0) what = "nested link at level " + std::to_string(depth + 1) + ": " + what;
    m_error = std::move(what);
    return Status::Failed;
}

// NotALink comes only from the line itself having no known scheme; once a scheme is recognised,
// whatever goes wrong is Failed.
Decoder::Status Decoder::Decode(std::string_view line) {
    std::string_view link = Trim(line);
    std::optional<Form> form = SchemeOf(link);
    if (!form) return Status::NotALink;

    for (int depth = 0;; ++depth) {
        std::string_view payload = link.substr(LowerPrefix(*form).size());
        // "&" is outside the Base64 alphabet, so the cut takes nothing from the payload. Without
        // one, find gives npos and the payload stays whole.
        if (*form == Form::FlashGet) payload = payload.substr(0, payload.find('&'));
        // The previous layer's bytes hold `link`; this layer decodes into the other buffer.
        std::string& bytes = m_layers[static_cast<std::size_t>(depth % 2)];
        if (auto error = DecodeBase64(payload, bytes)) return Fail(depth, std::move(*error));

        std::string_view address = bytes;
        if (*form == Form::Thunder) {
            if (!address.starts_with(kThunderOpen))
                return Fail(depth, "no \"AA\" at the start of the decoded text");
            address.remove_prefix(kThunderOpen.size());
            if (!address.ends_with(kThunderClose))
                return Fail(depth, "no \"ZZ\" at the end of the decoded text");
            address.remove_suffix(kThunderClose.size());
        } else if (*form == Form::FlashGet) {
            if (!address.starts_with(kFlashGetMarker))
                return Fail(depth, "no \"[FLASHGET]\" at the start of the decoded text");
            // Taken off before the end is tested, so that a single marker cannot count as both the
            // opening and the closing one.
            address.remove_prefix(kFlashGetMarker.size());
            // The bracketed marker ends in "]", the bare one in "T": they cannot be confused.
            if (address.ends_with(kFlashGetMarker)) {
                address.remove_suffix(kFlashGetMarker.size());
            } else if (address.ends_with(kFlashGetBareMarker)) {
                address.remove_suffix(kFlashGetBareMarker.size());
            } else {
                return Fail(depth,
                            "no \"[FLASHGET]\" or \"FLASHGET\" at the end of the decoded text");
            }
        }

        // Trimmed only to look for a nested link. An address that is no link goes to Finish with
        // its white space kept.
        const std::string_view inner = Trim(address);
        form = SchemeOf(inner);
        if (!form) return Finish(address);
        // `inner` would be level depth + 2: at depth 0 it is the second link. The limit also
        // bounds the work one line can cause.
        if (depth + 2 > kMaxNesting)
            return Fail(0, "links nested more than " + std::to_string(kMaxNesting) + " deep");
        link = inner;
    }
}

// Checks the innermost address, then converts it if needed. Its errors pass depth 0 and so name no
// level.
Decoder::Status Decoder::Finish(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Eight bytes at a time past those that are all 0x0E or above (no NUL, CR or LF).
        if (bytes.size() - i >= 8) {
            std::uint64_t word;
            std::memcpy(&word, bytes.data() + i, 8);
            constexpr std::uint64_t kOnes = 0x0101010101010101u;
            // Subtracting 0x0E sets the top bit of a byte below it (0x0A becomes 0xFC), and ~word
            // discards bytes that had it already, such as 0xE4. A borrow can start only at a byte
            // below 0x0E, so a word without one gives zero. A tab also stops the skip, and then
            // passes the single-byte tests.
            if (((word - kOnes * 0x0E) & ~word & kOnes * 0x80) == 0) {
                i += 7;
                continue;
            }
        }
        if (bytes[i] == '\0') return Fail(0, "the address contains a NUL character");
        if (bytes[i] == '\n' || bytes[i] == '\r')
            return Fail(0, "the address contains a line break");
    }
    // ASCII reads the same in both charsets.
    const std::size_t firstNonAscii = SkipAscii(bytes, 0);
    if (firstNonAscii == bytes.size()) {
        m_address = bytes;
        return Status::Decoded;
    }
    // With neither charset fixed, UTF-8 is tried first and code page 936 second: D6 D0 fails as
    // UTF-8, since D0 cannot be a second byte, and goes on to the conversion below.
    if (m_charset != Charset::Gbk) {
        const std::optional<std::size_t> invalid = FindInvalidUtf8(bytes.substr(firstNonAscii));
        if (!invalid) {
            m_address = bytes;
            return Status::Decoded;
        }
        if (m_charset == Charset::Utf8) {
            // The search began at firstNonAscii, so that offset is added back; the message counts
            // bytes from 1, within the decoded address and not the link.
            return Fail(0, "the address is not valid UTF-8 (" +
                               Quoted(bytes[firstNonAscii + *invalid]) + " at byte " +
                               std::to_string(firstNonAscii + *invalid + 1) + ")");
        }
    }
    m_text = encoding::FromCodePage936(bytes);
    // The converter puts U+FFFD for each byte sequence without a mapping; no mapped sequence
    // stands for U+FFFD itself.
    if (m_text.find(u'\uFFFD') != std::u16string::npos) {
        return Fail(0, m_charset == Charset::Gbk
                           ? "the address is not code page 936 text"
                           : "the address is neither UTF-8 nor code page 936 text");
    }
    m_utf8.clear();
    AppendUtf8(m_text, m_utf8);
    m_address = m_utf8;
    return Status::Decoded;
}

}  // namespace links

// The decoder of the three link forms (encoding::Decoder), as tessvarn-links decodes with it.
//
// 1. Any line: every charset setting gives kDecoded, kNotALink or kFailed without a crash;
//    kNotALink exactly when the line does not start with one of the three schemes; a failure
//    says why; a decoded address is one line of UTF-8 (no NUL, CR or LF) and not blank.
// 2. Any line made by encoding: the first byte picks the link form and the variants that
//    decoding accepts (scheme in another letter case, white space around, "=" padding left
//    off, FlashGet's "&..." tail and its bare closing marker); the rest, read by LenientUtf16,
//    is the address A. With B = A's code page 936 bytes and R = A with each character that
//    has no code page 936 form turned into its percent-encoded UTF-8, decoding gives:
//    - a failure when B holds a NUL, CR or LF byte, and when the text that a charset reads
//      from B is blank (nothing but the white space of Trim);
//    - another round of decoding when B, after white space, is again a manager link (not
//      checked further here);
//    - otherwise R as UTF-8 with charset gbk; B itself with utf-8 when B is valid UTF-8, else
//      a failure; with the default, B when B is valid UTF-8, else R.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "encoding/base64.h"
#include "encoding/code_page.h"
#include "encoding/link_forms.h"
#include "fuzz_check.h"
#include "fuzz_text.h"

namespace {

using encoding::Decoder;

void CheckAnyLine(Decoder& decoder, std::string_view line) {
    const Decoder::Status status = decoder.Decode(line);
    FUZZ_CHECK((status == Decoder::Status::kNotALink) == !encoding::LinkKindOf(line).has_value(),
               "kNotALink exactly for lines without a scheme");
    if (status == Decoder::Status::kFailed)
        FUZZ_CHECK(!decoder.Error().empty(), "a failure says why");
    if (status == Decoder::Status::kDecoded) {
        const std::string_view address = decoder.Address();
        FUZZ_CHECK(address.find_first_of(std::string_view("\0\r\n", 3)) == std::string_view::npos,
                   "a decoded address is one line");
        FUZZ_CHECK(fuzz_support::IsUtf8(address), "a decoded address is UTF-8");
        FUZZ_CHECK(!encoding::Trim(address).empty(), "a decoded address is not blank");
    }
}

// ASCII letters of `text` in lower case.
std::string Lowered(std::string_view text) {
    std::string lowered(text);
    for (char& c : lowered)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return lowered;
}

// Whether bytes, after leading white space (ASCII, and U+00A0, U+3000, U+FEFF as UTF-8), start
// with one of the three schemes in any letter case.
bool IsNestedLink(std::string_view bytes) {
    for (bool skipped = true; skipped;) {
        skipped = false;
        for (std::string_view space :
             {" ", "\t", "\r", "\n", "\v", "\f", "\u00A0", "\u3000", "\uFEFF"}) {
            if (bytes.starts_with(space)) {
                bytes.remove_prefix(space.size());
                skipped = true;
            }
        }
    }
    const std::string head = Lowered(bytes.substr(0, 16));
    for (std::string_view prefix :
         {encoding::kThunderPrefix, encoding::kFlashGetPrefix, encoding::kQqdlPrefix}) {
        if (head.starts_with(Lowered(prefix))) return true;
    }
    return false;
}

// Whether `utf8` is exactly the UTF-8 form of `text` (which holds no lone surrogate).
bool IsUtf8Of(std::string_view utf8, std::u16string_view text) {
    return fuzz_support::IsUtf8(utf8) && fuzz_support::LenientUtf16(utf8) == text;
}

// Whether `text` is nothing but the white space of encoding::Trim.
bool IsBlank(std::u16string_view text) {
    for (char16_t c : text) {
        if (c != u' ' && (c < u'\t' || c > u'\r') && c != u'\u00A0' && c != u'\u3000' &&
            c != u'\uFEFF')
            return false;
    }
    return true;
}

// Checks that `decoder` gives `address` for `link`, or, for a blank address, refuses it.
void CheckAddress(Decoder& decoder, const std::string& link, std::u16string_view address,
                  const char* what) {
    const Decoder::Status status = decoder.Decode(link);
    if (IsBlank(address)) {
        FUZZ_CHECK(
            status == Decoder::Status::kFailed && decoder.Error() == "the link's address is empty",
            "a blank address is refused");
        return;
    }
    FUZZ_CHECK(status == Decoder::Status::kDecoded, what);
    FUZZ_CHECK(IsUtf8Of(decoder.Address(), address), what);
}

std::string MakeLink(std::uint8_t choice, std::u16string_view address, std::string_view bytes) {
    const auto form = encoding::kAllLinkKinds[choice % 3];
    std::string link = encoding::EncodeLink(form, address);
    const std::size_t schemeLength = link.find("://") + 3;
    if (form == encoding::LinkKind::kFlashGet && (choice & 0x08)) {
        std::string wrapped(encoding::kFlashGetMarker);
        wrapped.append(bytes).append(encoding::kFlashGetBareMarker);
        link = link.substr(0, schemeLength) + encoding::EncodeBase64Bytes(wrapped);
    }
    if (choice & 0x10) {
        while (link.ends_with('=')) link.pop_back();
    }
    if (form == encoding::LinkKind::kFlashGet && (choice & 0x20)) link += "&5769";
    if (choice & 0x40) {
        for (std::size_t i = 0; i < schemeLength; ++i)
            if (link[i] >= 'a' && link[i] <= 'z' && (i % 2 == 0))
                link[i] = static_cast<char>(link[i] - 'a' + 'A');
    }
    if (choice & 0x80) link = " \t\u3000" + link + "\u00A0 ";
    return link;
}

void CheckRoundTrip(std::uint8_t choice, std::string_view rest) {
    static Decoder automatic(encoding::Charset::kAuto), gbk(encoding::Charset::kGbk),
        utf8(encoding::Charset::kUtf8);
    const std::u16string address = fuzz_support::LenientUtf16(rest);
    const std::string bytes = encoding::ToCodePage936(address);
    const std::string link = MakeLink(choice, address, bytes);

    const std::size_t unsafe = bytes.find_first_of(std::string_view("\0\r\n", 3));
    const bool nested = IsNestedLink(bytes);
    for (Decoder* decoder : {&automatic, &gbk, &utf8}) {
        const Decoder::Status status = decoder->Decode(link);
        FUZZ_CHECK(status != Decoder::Status::kNotALink, "an encoded link is a link");
        if (unsafe != std::string::npos && !nested) {
            FUZZ_CHECK(status == Decoder::Status::kFailed, "NUL or line break refused");
            FUZZ_CHECK(
                decoder->Error() == (bytes[unsafe] == '\0' ? "the address contains a NUL character"
                                                           : "the address contains a line break"),
                "the refusal names the first NUL or line break");
        }
    }
    if (unsafe != std::string::npos || nested) return;

    const std::u16string representable = fuzz_support::PercentEncodeUnmapped(address);
    const bool validUtf8 = fuzz_support::IsUtf8(bytes);
    CheckAddress(gbk, link, representable, "gbk gives the address back");
    const std::u16string asUtf8Text = validUtf8 ? fuzz_support::LenientUtf16(bytes) : u"";
    CheckAddress(automatic, link, validUtf8 ? asUtf8Text : representable,
                 "the default gives the address back, or its bytes read as UTF-8");
    if (validUtf8) {
        CheckAddress(utf8, link, asUtf8Text, "utf-8 gives the bytes as they are");
    } else {
        FUZZ_CHECK(utf8.Decode(link) == Decoder::Status::kFailed,
                   "utf-8 decodes exactly the links of valid UTF-8");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view line(reinterpret_cast<const char*>(data), size);
    static Decoder decoders[] = {Decoder(encoding::Charset::kAuto),
                                 Decoder(encoding::Charset::kGbk),
                                 Decoder(encoding::Charset::kUtf8)};
    for (Decoder& decoder : decoders) CheckAnyLine(decoder, line);
    if (size > 0) CheckRoundTrip(data[0], line.substr(1));
    return 0;
}

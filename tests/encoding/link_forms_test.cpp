#include "encoding/link_forms.h"

#include <gtest/gtest.h>

#include "base64_decoder.h"
#include "encoding/base64.h"
#include "encoding/code_page.h"
#include "icu_text.h"
#include "round_trip_set.h"
#include "unmapped_addresses.h"

namespace {

struct LinkCase {
    const char* name;
    std::u16string address;
    std::string thunder;
    std::string flashget;
    std::string qqdl;
};

TEST(LinkForms, KnownAddresses) {
    const LinkCase cases[] = {
        {"empty address", u"",
         "thunder://QUFaWg==", "Flashget://W0ZMQVNIR0VUXVtGTEFTSEdFVF0=", "qqdl://"},
        {"abc", u"abc",
         "thunder://QUFhYmNaWg==", "Flashget://W0ZMQVNIR0VUXWFiY1tGTEFTSEdFVF0=", "qqdl://YWJj"},
        // Links that other tools make for the same address.
        {"published ascii link", u"http://tool.lu/test.zip",
         "thunder://QUFodHRwOi8vdG9vbC5sdS90ZXN0LnppcFpa",
         "Flashget://W0ZMQVNIR0VUXWh0dHA6Ly90b29sLmx1L3Rlc3QuemlwW0ZMQVNIR0VUXQ==",
         "qqdl://aHR0cDovL3Rvb2wubHUvdGVzdC56aXA="},
        {"published GBK link", u"http://ying.zuidaziyuan.com/1707/血族第四季02.mp4",
         "thunder://QUFodHRwOi8veWluZy56dWlkYXppeXVhbi5jb20vMTcwNy/RqtfltdrLxLy+MDIubXA0Wlo=",
         "Flashget://"
         "W0ZMQVNIR0VUXWh0dHA6Ly95aW5nLnp1aWRheml5dWFuLmNvbS8xNzA3L9Gq1+"
         "W12svEvL4wMi5tcDRbRkxBU0hHRVRd",
         "qqdl://aHR0cDovL3lpbmcuenVpZGF6aXl1YW4uY29tLzE3MDcv0arX5bXay8S8vjAyLm1wNA=="},
        {"chinese", u"普通下载", "thunder://QUHG1c2oz8LU2Fpa",
         "Flashget://W0ZMQVNIR0VUXcbVzajPwtTYW0ZMQVNIR0VUXQ==", "qqdl://xtXNqM/C1Ng="},
        // The address is used as it stands: no trimming, escaping or validation.
        {"untrimmed", u" a b\t", "thunder://QUEgYSBiCVpa",
         "Flashget://W0ZMQVNIR0VUXSBhIGIJW0ZMQVNIR0VUXQ==", "qqdl://IGEgYgk="},
    };
    for (const LinkCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(encoding::ThunderLink(c.address), c.thunder);
        EXPECT_EQ(encoding::FlashGetLink(c.address), c.flashget);
        EXPECT_EQ(encoding::QqdlLink(c.address), c.qqdl);
    }
}

// FlashGet decoders strip ten characters from each end; with the bracketed closing marker on
// both sides, that gives back the address exactly.
TEST(LinkForms, FlashGetDecodersGetTheAddressBack) {
    const std::u16string address = u"http://tool.lu/test.zip";
    const std::string link = encoding::FlashGetLink(address);
    ASSERT_EQ(link.rfind("Flashget://", 0), 0u);
    const auto inner = testing_support::DecodeBase64(std::string_view(link).substr(11));
    ASSERT_TRUE(inner);
    ASSERT_GE(inner->size(), 20u);
    EXPECT_EQ(inner->substr(0, 10), "[FLASHGET]");
    EXPECT_EQ(inner->substr(inner->size() - 10), "[FLASHGET]");
    EXPECT_EQ(inner->substr(10, inner->size() - 20), "http://tool.lu/test.zip");
}

TEST(LinkForms, WrapTheCodePageBytesOfEveryAddress) {
    struct Form {
        const char* name;
        std::string (*make)(std::u16string_view);
        std::string_view prefix, open, close;
    };
    const Form forms[] = {
        {"thunder", encoding::ThunderLink, "thunder://", "AA", "ZZ"},
        {"flashget", encoding::FlashGetLink, "Flashget://", "[FLASHGET]", "[FLASHGET]"},
        {"qqdl", encoding::QqdlLink, "qqdl://", "", ""},
    };
    for (const auto& c : testing_support::RoundTripSet()) {
        for (const Form& form : forms) {
            SCOPED_TRACE(c.name + " " + form.name);
            const std::string link = form.make(c.text);
            ASSERT_EQ(link.substr(0, form.prefix.size()), form.prefix);
            const auto inner =
                testing_support::DecodeBase64(std::string_view(link).substr(form.prefix.size()));
            ASSERT_TRUE(inner);
            ASSERT_EQ(*inner, std::string(form.open) + c.bytes + std::string(form.close));
        }
    }
}

// Addresses with characters that code page 936 lacks: each link carries them as their
// percent-encoded UTF-8 bytes, and decoding the link gives that address, the one a browser
// would ask the server for.
TEST(LinkForms, CharactersWithoutACodePageFormArePercentEncoded) {
    const struct {
        encoding::LinkKind form;
        std::string_view prefix, open, close;
    } forms[] = {
        {encoding::LinkKind::kThunder, "thunder://", "AA", "ZZ"},
        {encoding::LinkKind::kFlashGet, "Flashget://", "[FLASHGET]", "[FLASHGET]"},
        {encoding::LinkKind::kQqdl, "qqdl://", "", ""},
    };
    encoding::Decoder automatic, gbk(encoding::Charset::kGbk);
    for (const auto& c : testing_support::UnmappedAddresses()) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(encoding::ToCodePage936(c.address), c.carried);
        for (const auto& f : forms) {
            SCOPED_TRACE(f.prefix);
            const std::string link = encoding::EncodeLink(f.form, c.address);
            ASSERT_EQ(link.substr(0, f.prefix.size()), f.prefix);
            EXPECT_EQ(testing_support::DecodeBase64(std::string_view(link).substr(f.prefix.size())),
                      std::string(f.open) + c.carried + std::string(f.close));
            for (encoding::Decoder* decoder : {&automatic, &gbk}) {
                ASSERT_EQ(decoder->Decode(link), encoding::Decoder::Status::kDecoded);
                EXPECT_EQ(decoder->Address(), c.carried);
            }
        }
    }
    // Beside characters that it maps, a percent-encoded one leaves them as they are.
    const std::string mixed = encoding::QqdlLink(u"http://a.example/\u8840\u65CFBj\u00F6rk");
    ASSERT_EQ(automatic.Decode(mixed), encoding::Decoder::Status::kDecoded);
    EXPECT_EQ(automatic.Address(), "http://a.example/血族Bj%C3%B6rk");
}

TEST(Trim, WhiteSpaceAtBothEnds) {
    const struct {
        std::string text, trimmed;
    } cases[] = {
        {"", ""},
        {" \t\r\n\v\f", ""},
        {"  a b  ", "a b"},
        {"\u3000\u00A0\uFEFFa\uFEFF\u00A0\u3000", "a"},
        {"\u3000", ""},
        {"a\u3001", "a\u3001"},  // an ideographic comma is not white space
        {"\xA0z", "\xA0z"},      // nor a stray byte of one
        {"a\xA0", "a\xA0"},
        {"a\u4E00", "a\u4E00"},  // ends in 0x80 like U+3000
        {"a\u00BF", "a\u00BF"},  // ends in 0xBF like U+FEFF
        {"\u00A0\u00A0x\u3000 \u3000", "x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.text));
        EXPECT_EQ(encoding::Trim(c.text), c.trimmed);
    }
}

// A NUL, CR or LF byte anywhere in an address is found, whatever its offset in the words that
// are looked at together; other control characters are no line breaks.
TEST(Decoder, RefusesNulAndLineBreaksAtEveryOffset) {
    encoding::Decoder decoder;
    const struct {
        char byte;
        const char* error;
    } refused[] = {{'\0', "the address contains a NUL character"},
                   {'\n', "the address contains a line break"},
                   {'\r', "the address contains a line break"}};
    for (std::size_t length = 1; length <= 24; ++length) {
        for (std::size_t at = 0; at < length; ++at) {
            SCOPED_TRACE(testing::Message() << "length " << length << ", offset " << at);
            std::string address(length, 'a');
            for (const auto& r : refused) {
                address[at] = r.byte;
                ASSERT_EQ(decoder.Decode("qqdl://" + encoding::EncodeBase64Bytes(address)),
                          encoding::Decoder::Status::kFailed);
                EXPECT_EQ(decoder.Error(), r.error);
            }
            for (char kept : {'\x01', '\t', '\v', '\f', '\x0E', '\x1B', '\x7F'}) {
                address[at] = kept;
                // An address of white space alone is none.
                if (length == 1 && (kept == '\t' || kept == '\v' || kept == '\f')) {
                    ASSERT_EQ(decoder.Decode("qqdl://" + encoding::EncodeBase64Bytes(address)),
                              encoding::Decoder::Status::kFailed);
                    EXPECT_EQ(decoder.Error(), "the link's address is empty");
                    continue;
                }
                ASSERT_EQ(decoder.Decode("qqdl://" + encoding::EncodeBase64Bytes(address)),
                          encoding::Decoder::Status::kDecoded);
                EXPECT_EQ(decoder.Address(), address);
            }
        }
    }
}

// What decoding guarantees for the links of an address A, whose code page 936 bytes are B:
// - with --charset gbk, exactly A with each character that has no code page 936 form turned
//   into its percent-encoded UTF-8 (that is FromCodePage936(ToCodePage936(A)));
// - by default, the same unless B happens to be valid UTF-8, in which case B read as UTF-8
//   (always so when A is ASCII, where the two agree);
// - in either case a failure, "the address contains a NUL character", when A holds U+0000,
//   and "the link's address is empty" when what it reads is empty or white space only.
TEST(RoundTrip, EncodeThenDecodeGivesTheAddressBack) {
    using testing_support::IcuFromUtf8;
    using testing_support::IcuToUtf8;
    encoding::Decoder gbk(encoding::Charset::kGbk), automatic(encoding::Charset::kAuto);
    int readAsUtf8 = 0, blank = 0;
    for (const testing_support::TextCase& c : testing_support::RoundTripSet()) {
        SCOPED_TRACE(c.name);
        const bool hasNul = c.bytes.find('\0') != std::string::npos;
        const std::string expected = *IcuToUtf8(testing_support::Representable(c.text));
        const std::optional<std::u16string> asUtf8 = IcuFromUtf8(c.bytes);
        if (asUtf8 && !hasNul && c.bytes != expected) ++readAsUtf8;
        for (encoding::LinkKind form : encoding::kAllLinkKinds) {
            SCOPED_TRACE(static_cast<int>(form));
            const std::string link = encoding::EncodeLink(form, c.text);
            if (hasNul) {
                ASSERT_EQ(gbk.Decode(link), encoding::Decoder::Status::kFailed);
                EXPECT_EQ(gbk.Error(), "the address contains a NUL character");
                ASSERT_EQ(automatic.Decode(link), encoding::Decoder::Status::kFailed);
                EXPECT_EQ(automatic.Error(), "the address contains a NUL character");
                continue;
            }
            const std::string& read = asUtf8 ? c.bytes : expected;
            for (const auto& [decoder, address] :
                 {std::pair{&gbk, &expected}, std::pair{&automatic, &read}}) {
                if (encoding::Trim(*address).empty()) {
                    ++blank;
                    ASSERT_EQ(decoder->Decode(link), encoding::Decoder::Status::kFailed);
                    EXPECT_EQ(decoder->Error(), "the link's address is empty");
                    continue;
                }
                ASSERT_EQ(decoder->Decode(link), encoding::Decoder::Status::kDecoded)
                    << decoder->Error();
                EXPECT_TRUE(decoder->Address() == *address);
            }
        }
    }
    // Short Chinese texts whose GBK bytes are also UTF-8 exist in the set (e.g. 血, D1 AA,
    // reads as U+046A), so the default reading really is put to the test.
    EXPECT_GT(readAsUtf8, 0);
    EXPECT_GT(blank, 0);
}

}  // namespace

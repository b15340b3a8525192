#include "cli/links_core.h"

#include <gtest/gtest.h>
#include <unicode/ustring.h>

#include <random>
#include <string>
#include <vector>

#include "encoding/module1.h"
#include "round_trip_set.h"
#include "run_tool.h"

namespace {

// ICU's strict UTF-8 reading, to check ours against: nothing when the bytes are not UTF-8.
std::optional<std::u16string> IcuFromUtf8(std::string_view bytes) {
    std::u16string text(bytes.size(), u'\0');
    int32_t length = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strFromUTF8(reinterpret_cast<UChar*>(text.data()), static_cast<int32_t>(text.size()), &length,
                  bytes.data(), static_cast<int32_t>(bytes.size()), &status);
    if (U_FAILURE(status)) return std::nullopt;
    text.resize(static_cast<std::size_t>(length));
    return text;
}

// ICU's UTF-8 writing; nothing for text with a lone surrogate.
std::optional<std::string> IcuToUtf8(std::u16string_view text) {
    std::string bytes(text.size() * 3, '\0');
    int32_t length = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strToUTF8(bytes.data(), static_cast<int32_t>(bytes.size()), &length,
                reinterpret_cast<const UChar*>(text.data()), static_cast<int32_t>(text.size()),
                &status);
    if (U_FAILURE(status)) return std::nullopt;
    bytes.resize(static_cast<std::size_t>(length));
    return bytes;
}

TEST(Base64Decoding, EveryByteValueAtEveryOffsetWithAndWithoutPadding) {
    std::string decoded;
    for (std::size_t length = 1; length <= 7; ++length) {
        for (std::size_t offset = 0; offset < length; ++offset) {
            for (int value = 0; value < 256; ++value) {
                std::string bytes(length, '\x5A');
                bytes[offset] = static_cast<char>(value);
                std::string text = encoding::EncodeBase64Bytes(bytes);
                SCOPED_TRACE(text);
                ASSERT_EQ(links::DecodeBase64(text, decoded), std::nullopt);
                ASSERT_EQ(decoded, bytes);
                while (!text.empty() && text.back() == '=') text.pop_back();
                ASSERT_EQ(links::DecodeBase64(text, decoded), std::nullopt);
                ASSERT_EQ(decoded, bytes);
            }
        }
    }
}

TEST(Base64Decoding, LongRandomDataReusingTheBuffer) {
    std::mt19937 random(64);
    std::string decoded;
    for (std::size_t length : {100000, 3, 65537, 0, 4096}) {
        std::string bytes(length, '\0');
        for (char& b : bytes) b = static_cast<char>(random());
        ASSERT_EQ(links::DecodeBase64(encoding::EncodeBase64Bytes(bytes), decoded), std::nullopt);
        EXPECT_TRUE(decoded == bytes) << length;
    }
}

// Every string of one to four bytes built from lead bytes 0..255 and telling continuation
// values: our validity and our UTF-16 must be ICU's.
TEST(Utf8, AgreesWithIcu) {
    const std::vector<std::uint8_t> follow = {0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90,
                                              0x9F, 0xA0, 0xBF, 0xC0, 0xF4, 0xFF};
    std::u16string ours;
    auto check = [&](const std::string& bytes) {
        const std::optional<std::u16string> icu = IcuFromUtf8(bytes);
        const bool valid = links::Utf8ToUtf16(bytes, ours);
        ASSERT_EQ(valid, icu.has_value()) << testing::PrintToString(bytes);
        ASSERT_EQ(!links::FindInvalidUtf8(bytes), valid) << testing::PrintToString(bytes);
        if (valid) {
            ASSERT_TRUE(ours == *icu) << testing::PrintToString(bytes);
        }
    };
    for (int lead = 0; lead < 256; ++lead) {
        const std::string one(1, static_cast<char>(lead));
        check(one);
        for (std::uint8_t b1 : follow) {
            check(one + static_cast<char>(b1));
            for (std::uint8_t b2 : follow) {
                check(one + static_cast<char>(b1) + static_cast<char>(b2));
                for (std::uint8_t b3 : follow)
                    check(one + static_cast<char>(b1) + static_cast<char>(b2) +
                          static_cast<char>(b3));
            }
        }
    }
}

TEST(Utf8, PositionOfTheFirstBadByte) {
    const struct {
        const char* name;
        std::string bytes;
        std::optional<std::size_t> at;
    } cases[] = {
        {"empty", "", std::nullopt},
        {"long ASCII", std::string(37, 'a'), std::nullopt},
        {"bad byte after sixteen ASCII bytes", std::string(16, 'a') + "\xFF", 16},
        {"bad byte inside an ASCII word", "abc\x80" + std::string(12, 'a'), 3},
        {"after valid multi-byte text", "中文abcdefgh\xC0\xAF", 14},
        {"truncated at the end", "abcdefghijk\xE4\xB8", 11},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(links::FindInvalidUtf8(c.bytes), c.at);
    }
}

TEST(Utf8, WritesSurrogatePairsAndReplacesLoneOnes) {
    std::string out = "x";
    links::AppendUtf8(u"a\u00E9\u4E2D\U0001F600", out);
    EXPECT_EQ(out, "xa\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80");
    out.clear();
    links::AppendUtf8(std::u16string{u'a', char16_t{0xD800}, u'b', char16_t{0xDC00}}, out);
    EXPECT_EQ(out, "a\uFFFDb\uFFFD");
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
        EXPECT_EQ(links::Trim(c.text), c.trimmed);
    }
}

// A NUL, CR or LF byte anywhere in an address is found, whatever its offset in the words that
// are looked at together; other control characters are no line breaks.
TEST(Decoder, RefusesNulAndLineBreaksAtEveryOffset) {
    links::Decoder decoder;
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
                          links::Decoder::Status::Failed);
                EXPECT_EQ(decoder.Error(), r.error);
            }
            for (char kept : {'\x01', '\t', '\v', '\f', '\x0E', '\x1B', '\x7F'}) {
                address[at] = kept;
                ASSERT_EQ(decoder.Decode("qqdl://" + encoding::EncodeBase64Bytes(address)),
                          links::Decoder::Status::Decoded);
                EXPECT_EQ(decoder.Address(), address);
            }
        }
    }
}

// Each character without a code page 936 form (in the round-trip set: U+0E01 and the
// surrogates, paired or lone) replaced by one "?", as ToCodePage936 does.
std::u16string Representable(std::u16string_view text) {
    std::u16string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        const bool high = c >= 0xD800 && c <= 0xDBFF;
        if (high && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) ++i;
        out += (c == 0x0E01 || (c >= 0xD800 && c <= 0xDFFF)) ? u'?' : c;
    }
    return out;
}

// What decoding guarantees for the links of an address A, whose code page 936 bytes are B:
// - with --charset gbk, exactly A with each character that has no code page 936 form turned
//   into "?" (that is FromCodePage936(ToCodePage936(A)));
// - by default, the same unless B happens to be valid UTF-8, in which case B read as UTF-8
//   (always so when A is ASCII, where the two agree);
// - in either case a failure, "the address contains a NUL character", when A holds U+0000.
TEST(RoundTrip, EncodeThenDecodeGivesTheAddressBack) {
    links::Decoder gbk(links::Charset::Gbk), automatic(links::Charset::Auto);
    int readAsUtf8 = 0;
    for (const testing_support::TextCase& c : testing_support::RoundTripSet()) {
        SCOPED_TRACE(c.name);
        const bool hasNul = c.bytes.find('\0') != std::string::npos;
        const std::string expected = *IcuToUtf8(Representable(c.text));
        const std::optional<std::u16string> asUtf8 = IcuFromUtf8(c.bytes);
        if (asUtf8 && !hasNul && c.bytes != expected) ++readAsUtf8;
        for (links::Form form : links::kAllForms) {
            SCOPED_TRACE(static_cast<int>(form));
            const std::string link = links::EncodeLink(form, c.text);
            if (hasNul) {
                ASSERT_EQ(gbk.Decode(link), links::Decoder::Status::Failed);
                EXPECT_EQ(gbk.Error(), "the address contains a NUL character");
                ASSERT_EQ(automatic.Decode(link), links::Decoder::Status::Failed);
                EXPECT_EQ(automatic.Error(), "the address contains a NUL character");
                continue;
            }
            ASSERT_EQ(gbk.Decode(link), links::Decoder::Status::Decoded) << gbk.Error();
            EXPECT_TRUE(gbk.Address() == expected);
            ASSERT_EQ(automatic.Decode(link), links::Decoder::Status::Decoded) << automatic.Error();
            EXPECT_TRUE(automatic.Address() == (asUtf8 ? c.bytes : expected));
        }
    }
    // Short Chinese texts whose GBK bytes are also UTF-8 exist in the set (e.g. 血, D1 AA,
    // reads as U+046A), so the default reading really is put to the test.
    EXPECT_GT(readAsUtf8, 0);
}

// The same through the executable: the addresses that UTF-8 can carry (no lone surrogates)
// as lines of `encode`, whose output goes through `decode --charset gbk`.
TEST(RoundTrip, ThroughTheExecutable) {
    std::string addresses, expected;
    int count = 0;
    for (const testing_support::TextCase& c : testing_support::RoundTripSet()) {
        const std::optional<std::string> line = IcuToUtf8(c.text);
        if (!line || c.bytes.find('\0') != std::string::npos) continue;
        ++count;
        addresses += *line + "\n";
        // An empty line is no address: it comes out as an empty line of each command.
        const std::string back = *IcuToUtf8(Representable(c.text)) + "\n";
        expected += line->empty() ? "\n" : back + back + back;
    }
    ASSERT_GT(count, 30);
    const testing_support::ToolRun encoded =
        testing_support::RunTool(TESSVARN_LINKS_PATH, {"encode"}, addresses);
    ASSERT_EQ(encoded.status, 0) << encoded.err;
    const testing_support::ToolRun decoded =
        testing_support::RunTool(TESSVARN_LINKS_PATH, {"decode", "--charset=gbk"}, encoded.out);
    EXPECT_EQ(decoded.err, "");
    EXPECT_EQ(decoded.status, 0);
    EXPECT_TRUE(decoded.out == expected);
}

}  // namespace

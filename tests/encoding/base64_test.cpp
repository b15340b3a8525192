/*
 * Checks the encoder on single groups, byte strings and UTF-16 text, then the codec's own decoder.
 * Encoder output is read back by the independent testing_support decoder, so a mistake shared by
 * both halves of the codec can't cancel out. Unqualified DecodeBase64 means that independent one;
 * encoding::DecodeBase64 is written out, fills its second argument and returns nullopt on success.
 */
#include "encoding/base64.h"

#include <gtest/gtest.h>

#include <random>

#include "base64_decoder.h"
#include "encoding/base64_group.h"
#include "round_trip_set.h"

namespace {

using encoding::EncodeBase64;
using encoding::EncodeBase64Bytes;
using testing_support::DecodeBase64;

struct KnownCase {
    const char* name;
    std::u16string text;
    std::string base64;
};

TEST(EncodeBase64, KnownTexts) {
    // The expected strings encode the code page 936 bytes, not the UTF-16 units: U+0E01 first
    // becomes the nine characters %E0%B8%81, hence twelve characters of Base64.
    const KnownCase cases[] = {
        {"empty", u"", ""},
        {"one byte", u"a", "YQ=="},
        {"two bytes", u"ab", "YWI="},
        {"three bytes", u"abc", "YWJj"},
        {"short group after full one", u"abcd", "YWJjZA=="},
        {"two-byte group after full one", u"abcde", "YWJjZGU="},
        {"thunder markers", u"AAZZ", "QUFaWg=="},
        {"flashget markers", u"[FLASHGET]FLASHGET", "W0ZMQVNIR0VUXUZMQVNIR0VU"},
        {"GBK bytes", u"普通下载", "xtXNqM/C1Ng="},
        {"plus", u"~~~", "fn5+"},
        {"slash", u"???", "Pz8/"},
        {"euro is 0x80", u"€", "gA=="},
        {"unmapped is percent-encoded UTF-8", u"\u0E01", "JUUwJUI4JTgx"},
        {"NUL is a byte", std::u16string(1, u'\0'), "AA=="},
    };
    for (const KnownCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(EncodeBase64(c.text), c.base64);
    }
}

TEST(EncodeBase64, StandardAlphabetNotUrlSafe) {
    // The six-bit values are 62, 63 and 60, so both characters that differ in the URL-safe
    // alphabet appear.
    EXPECT_EQ(EncodeBase64Bytes("\xFB\xFF"), "+/8=");
    EXPECT_EQ(EncodeBase64Bytes("\xFB\xEF\xBE"), "++++");
    EXPECT_EQ(EncodeBase64Bytes("\xFF\xFF\xFF"), "////");
}

// Each byte value at each of the three places of a group, for groups of one, two and three
// data bytes, decodes back to the same bytes; the neighbours are set to distinct values so
// that a mixed-up shift or mask shows.
TEST(EncodeGroup, EveryByteValueAtEveryPosition) {
    const std::uint8_t neighbours[] = {0x00, 0xFF, 0xA5};
    for (int byteCount = 1; byteCount <= 3; ++byteCount) {
        for (int position = 0; position < byteCount; ++position) {
            for (std::uint8_t neighbour : neighbours) {
                for (int value = 0; value < 256; ++value) {
                    std::string bytes(static_cast<std::size_t>(byteCount),
                                      static_cast<char>(neighbour));
                    bytes[static_cast<std::size_t>(position)] = static_cast<char>(value);
                    // Places past byteCount stay zero here; leftovers in them are the next test's
                    // subject.
                    encoding::Group group{};
                    for (std::size_t k = 0; k < bytes.size(); ++k)
                        group[k] = static_cast<std::uint8_t>(bytes[k]);
                    encoding::Output output{};
                    encoding::EncodeGroup(group, output, byteCount);
                    const std::string chars(output.data(), 4);
                    SCOPED_TRACE(testing::Message() << "count " << byteCount << " position "
                                                    << position << " value " << value);
                    ASSERT_EQ(DecodeBase64(chars), bytes);
                    // Ties the whole-string encoder to the single-group one, padding included.
                    ASSERT_EQ(EncodeBase64Bytes(bytes), chars);
                }
            }
        }
    }
}

// A short last group must not carry bytes left in the group buffer by the group before it.
TEST(EncodeGroup, ShortGroupClearsStaleBytes) {
    // The 0xFF bytes would show if used: the second character would be "f" (01 1111) instead of
    // "Q" (01 0000). 0xEE and the fifth "x" lie outside the three data bytes and four characters,
    // and must survive the call.
    encoding::Group group{0x61, 0xFF, 0xFF, 0xEE};
    encoding::Output output{'x', 'x', 'x', 'x', 'x'};
    encoding::EncodeGroup(group, output, 1);
    EXPECT_EQ(std::string(output.data(), 4), "YQ==");
    EXPECT_EQ(group[3], 0xEE);
    EXPECT_EQ(output[4], 'x');

    // The group is filled afresh, since the call above may have changed its unused bytes.
    group = {0x61, 0x62, 0xFF, 0xEE};
    encoding::EncodeGroup(group, output, 2);
    EXPECT_EQ(std::string(output.data(), 4), "YWI=");
}

TEST(EncodeBase64, RoundTripsCodePageBytesAtAnyLength) {
    for (const auto& c : testing_support::RoundTripSet()) {
        SCOPED_TRACE(c.name);
        const std::string base64 = EncodeBase64(c.text);
        // Four characters for each started group of three bytes: 65537 bytes make 21846 groups, so
        // 87384 characters.
        ASSERT_EQ(base64.size(), 4 * ((c.bytes.size() + 2) / 3));
        ASSERT_EQ(base64.find_first_of("\r\n"), std::string::npos);
        ASSERT_EQ(DecodeBase64(base64), c.bytes);
    }
}

TEST(EncodeBase64, LongInputsAreEncodedInFull) {
    struct LengthCase {
        std::size_t bytes;
        std::size_t chars;
    };
    for (LengthCase c : {LengthCase{32766, 43688}, LengthCase{32767, 43692},
                         LengthCase{40000, 53336}, LengthCase{1 << 20, 1398104}}) {
        SCOPED_TRACE(c.bytes);
        // Each 载 is two bytes (D4 D8) in code page 936, so an odd length needs one ASCII letter
        // more: 32767 is 16383 of them and a "z".
        std::u16string text(c.bytes / 2, u'载');
        if (c.bytes % 2) text += u'z';
        const std::string base64 = EncodeBase64(text);
        ASSERT_EQ(base64.size(), c.chars);
        const auto decoded = DecodeBase64(base64);
        ASSERT_TRUE(decoded);
        ASSERT_EQ(decoded->size(), c.bytes);
        // The tail shows that the end of the text was really encoded, not just that the length is
        // right.
        EXPECT_EQ(decoded->substr(decoded->size() - 3), c.bytes % 2 ? "\xD4\xD8z" : "\xD8\xD4\xD8");
    }
}

// The codec's own decoder over the encoder's output: every byte value at every offset of
// short inputs, with the padding and without it.
TEST(DecodeBase64, EveryByteValueAtEveryOffsetWithAndWithoutPadding) {
    std::string decoded;
    // Lengths 1 to 7 give every size of last group, with up to two full groups before it.
    for (std::size_t length = 1; length <= 7; ++length) {
        for (std::size_t offset = 0; offset < length; ++offset) {
            for (int value = 0; value < 256; ++value) {
                std::string bytes(length, '\x5A');
                bytes[offset] = static_cast<char>(value);
                std::string text = EncodeBase64Bytes(bytes);
                SCOPED_TRACE(text);
                ASSERT_EQ(encoding::DecodeBase64(text, decoded), std::nullopt);
                ASSERT_EQ(decoded, bytes);
                while (!text.empty() && text.back() == '=') text.pop_back();
                // Without padding the last group may have only two or three characters, and must
                // still give the same bytes.
                ASSERT_EQ(encoding::DecodeBase64(text, decoded), std::nullopt);
                ASSERT_EQ(decoded, bytes);
            }
        }
    }
}

TEST(DecodeBase64, LongRandomDataReusingTheBuffer) {
    // The fixed seed makes a failure repeatable.
    std::mt19937 random(64);
    std::string decoded;
    // Short lengths follow long ones, so bytes left in the reused buffer would show; length 0 must
    // empty it.
    for (std::size_t length : {100000, 3, 65537, 0, 4096}) {
        std::string bytes(length, '\0');
        for (char& b : bytes) b = static_cast<char>(random());
        ASSERT_EQ(encoding::DecodeBase64(EncodeBase64Bytes(bytes), decoded), std::nullopt);
        // Comparing inside EXPECT_TRUE makes a failure print the length rather than up to 100000
        // raw bytes.
        EXPECT_TRUE(decoded == bytes) << length;
    }
}

}  // namespace

#pragma once

#include <algorithm>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace testing_support {

// A text together with its code page 936 bytes, built piece by piece from pieces whose bytes
// are known, so the expectation never comes from the converter under test.
struct TextCase {
    std::string name;
    std::u16string text;
    std::string bytes;
};

struct Piece {
    std::u16string text;
    std::string bytes;
};

inline const std::vector<Piece>& AsciiPieces() {
    static const std::vector<Piece> pieces = [] {
        std::vector<Piece> out;
        for (char16_t c = 0x20; c < 0x7F; ++c)
            out.push_back({std::u16string(1, c), std::string(1, static_cast<char>(c))});
        return out;
    }();
    return pieces;
}

inline const std::vector<Piece>& ChinesePieces() {
    static const std::vector<Piece> pieces = {
        {u"普", "\xC6\xD5"}, {u"通", "\xCD\xA8"}, {u"下", "\xCF\xC2"}, {u"载", "\xD4\xD8"},
        {u"血", "\xD1\xAA"}, {u"族", "\xD7\xE5"}, {u"第", "\xB5\xDA"}, {u"四", "\xCB\xC4"},
        {u"季", "\xBC\xBE"}, {u"中", "\xD6\xD0"}, {u"文", "\xCE\xC4"}, {u"丂", "\x81\x40"},
        {u"€", "\x80"},      {u"、", "\xA1\xA2"}, {u"●", "\xA1\xF1"},
    };
    return pieces;
}

// Characters without a mapping in code page 936, and lone surrogates: their percent-encoded
// UTF-8 bytes (U+FFFD's for a lone surrogate).
inline const std::vector<Piece>& UnmappedPieces() {
    static const std::vector<Piece> pieces = {
        {u"\u0E01", "%E0%B8%81"},                            // Thai
        {u"\U0001F600", "%F0%9F%98%80"},                     // an emoji, a surrogate pair
        {u"\U00020000", "%F0%A0%80%80"},                     // CJK extension B, a pair
        {u"\u200B", "%E2%80%8B"},                            // default-ignorable
        {std::u16string(1, char16_t{0xD800}), "%EF%BF%BD"},  // lone high surrogate
        {std::u16string(1, char16_t{0xDC00}), "%EF%BF%BD"},  // lone low surrogate
    };
    return pieces;
}

inline Piece NulPiece() { return {std::u16string(1, u'\0'), std::string(1, '\0')}; }

// Deterministic set of texts: every mix of the piece kinds, at byte lengths from 0 to beyond
// 40,000 bytes.
inline std::vector<TextCase> RoundTripSet() {
    std::vector<TextCase> cases;
    std::mt19937 random(936);
    const std::vector<std::size_t> targetLengths = {
        0, 1, 2, 3, 4, 5, 6, 7, 31, 64, 255, 1000, 32765, 32766, 32767, 32768, 40000, 40001, 65537};
    struct Mix {
        const char* name;
        bool ascii, chinese, unmapped, nul;
    };
    const Mix mixes[] = {{"ascii", true, false, false, false},
                         {"chinese", false, true, false, false},
                         {"unmapped", false, false, true, false},
                         {"mixed", true, true, true, true}};
    for (const Mix& mix : mixes) {
        std::vector<Piece> pool;
        if (mix.ascii) pool.insert(pool.end(), AsciiPieces().begin(), AsciiPieces().end());
        if (mix.chinese) pool.insert(pool.end(), ChinesePieces().begin(), ChinesePieces().end());
        if (mix.unmapped) pool.insert(pool.end(), UnmappedPieces().begin(), UnmappedPieces().end());
        if (mix.nul) pool.push_back(NulPiece());
        for (std::size_t target : targetLengths) {
            TextCase c{std::string(mix.name) + "_" + std::to_string(target), {}, {}};
            std::uniform_int_distribution<std::size_t> pick(0, pool.size() - 1);
            while (c.bytes.size() < target) {
                const Piece& piece = pool[pick(random)];
                // A lone high surrogate followed by a lone low one would make a pair.
                const bool pairs = !c.text.empty() && c.text.back() >= 0xD800 &&
                                   c.text.back() <= 0xDBFF && piece.text[0] >= 0xDC00 &&
                                   piece.text[0] <= 0xDFFF;
                if (pairs) continue;
                c.text += piece.text;
                c.bytes += piece.bytes;
            }
            cases.push_back(std::move(c));
        }
    }
    return cases;
}

// `text` with each character that has no code page 936 form (in the round-trip set: those of
// UnmappedPieces, surrogates paired or lone) replaced by its percent-encoded UTF-8, as
// ToCodePage936 does: the address that the links of `text` carry.
inline std::u16string Representable(std::u16string_view text) {
    const auto isHigh = [](char16_t u) { return u >= 0xD800 && u <= 0xDBFF; };
    const auto isLow = [](char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; };
    std::u16string out;
    for (std::size_t i = 0; i < text.size();) {
        const bool pair = isHigh(text[i]) && i + 1 < text.size() && isLow(text[i + 1]);
        const std::u16string_view character = text.substr(i, pair ? 2 : 1);
        i += character.size();
        const auto& pieces = UnmappedPieces();
        const auto unmapped = std::find_if(pieces.begin(), pieces.end(), [&](const Piece& piece) {
            return piece.text == character;
        });
        if (unmapped == pieces.end()) {
            out += character;
        } else {
            for (char byte : unmapped->bytes) out += static_cast<char16_t>(byte);
        }
    }
    return out;
}

}  // namespace testing_support

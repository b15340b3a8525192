#pragma once

#include <string>
#include <vector>

namespace testing_support {

// An address with characters that code page 936 lacks, and the address that its links carry
// instead: those characters as their percent-encoded UTF-8 bytes (U+FFFD's for a lone
// surrogate), the rest as it is. The carried address is ASCII, so it is also the bytes inside
// each link's markers.
struct UnmappedAddress {
    const char* name;
    std::u16string address;
    std::string carried;
};

inline const std::vector<UnmappedAddress>& UnmappedAddresses() {
    static const std::vector<UnmappedAddress> addresses = {
        {"latin letter outside GBK", u"http://a.example/Bj\u00F6rk.mp3",
         "http://a.example/Bj%C3%B6rk.mp3"},
        {"hangul", u"http://a.example/\uB178\uB798.mp3", "http://a.example/%EB%85%B8%EB%9E%98.mp3"},
        {"emoji", u"http://a.example/\U0001F600.mp3", "http://a.example/%F0%9F%98%80.mp3"},
        {"lone surrogate", u"http://a.example/a" + std::u16string(1, char16_t{0xD800}) + u".mp3",
         "http://a.example/a%EF%BF%BD.mp3"},
        {"zero width space", u"http://a.example/a\u200B.mp3", "http://a.example/a%E2%80%8B.mp3"},
        {"trade mark sign in a query", u"http://a.example/f?n=x\u2122",
         "http://a.example/f?n=x%E2%84%A2"},
    };
    return addresses;
}

}  // namespace testing_support

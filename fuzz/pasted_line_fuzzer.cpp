// The reading of a pasted line over any bytes. The oracle holds what any answer must be,
// written out again here: an answer exactly when the line holds "http://" or "https://" (in
// any letter case); the address a piece of the line that starts at the first of them and
// holds no white space, control character, quote or angle bracket, followed by the line's end
// or by no ASCII byte that an address keeps; the code a piece of the line of 1 to
// kMaxShareCode ASCII letters and digits, outside the address or as its "pwd" parameter.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "fuzz_check.h"
#include "resolve/pasted_line.h"

namespace {

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool SchemeAt(std::string_view line, std::size_t at) {
    for (std::string_view scheme : {std::string_view("http://"), std::string_view("https://")}) {
        if (line.size() - at < scheme.size()) continue;
        bool same = true;
        for (std::size_t i = 0; i < scheme.size() && same; ++i)
            same = Lower(line[at + i]) == scheme[i];
        if (same) return true;
    }
    return false;
}

// An ASCII byte that never stands in a pasted address.
bool Stops(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte <= 0x20 || byte == 0x7F || c == '"' || c == '\'' || c == '`' || c == '<' ||
           c == '>';
}

bool Alnum(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool Within(std::string_view part, std::string_view whole) {
    return part.data() >= whole.data() && part.data() + part.size() <= whole.data() + whole.size();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view line(reinterpret_cast<const char*>(data), size);
    std::size_t first = std::string_view::npos;
    for (std::size_t at = 0; at < line.size() && first == std::string_view::npos; ++at)
        if (SchemeAt(line, at)) first = at;

    const std::optional<resolve::PastedShare> share = resolve::ReadPastedLine(line);
    FUZZ_CHECK(share.has_value() == (first != std::string_view::npos),
               "an answer exactly when the line holds an http or https address");
    if (!share) return 0;

    const std::string_view address = share->address;
    FUZZ_CHECK(Within(address, line), "the address is a piece of the line");
    FUZZ_CHECK(address.data() == line.data() + first, "the address starts at the first scheme");
    FUZZ_CHECK(address.size() >= 7, "the address holds its scheme");
    for (char c : address) FUZZ_CHECK(!Stops(c), "the address holds no byte that ends one");
    const std::size_t end = first + address.size();
    if (end < line.size()) {
        const auto next = static_cast<unsigned char>(line[end]);
        FUZZ_CHECK(next >= 0x80 || Stops(line[end]), "the address runs as far as it may");
    }

    const std::string_view code = share->code;
    if (code.empty()) return 0;
    FUZZ_CHECK(Within(code, line), "the code is a piece of the line");
    FUZZ_CHECK(code.size() <= resolve::kMaxShareCode, "the code is no longer than the cap");
    for (char c : code) FUZZ_CHECK(Alnum(c), "the code is ASCII letters and digits");
    if (Within(code, address)) {
        const std::size_t at = static_cast<std::size_t>(code.data() - address.data());
        FUZZ_CHECK(at >= 5 && address.substr(at - 4, 4) == "pwd=" &&
                       (address[at - 5] == '?' || address[at - 5] == '&'),
                   "a code inside the address is its pwd parameter");
        FUZZ_CHECK(at + code.size() == address.size() || address[at + code.size()] == '&' ||
                       address[at + code.size()] == '#',
                   "a pwd parameter is a code as a whole");
    } else {
        const bool before = code.data() + code.size() <= address.data();
        const bool after = code.data() >= address.data() + address.size();
        FUZZ_CHECK(before || after, "a code beside the address does not overlap it");
    }
    return 0;
}

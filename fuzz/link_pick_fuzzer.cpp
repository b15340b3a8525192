// The link pick over any page address and any list of links. The input is split at each 0xFF
// byte (a byte UTF-8 never uses): the first piece is the page address, then the pieces go in
// pairs, a link's text and its target; each piece is read by LenientUtf16.
//
// The expectation comes from the share-site table as the program's rules define it, written
// out again here: rows tested in order, the first whose fragment occurs anywhere in the address
// acts; rows 1 to 4 take a link whose whole text equals the row's text, row 5 a link whose
// target contains "dl"; every qualifying target is handed over, in document order.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "fuzz_text.h"
#include "resolve/site_rules.h"

namespace {

struct Row {
    std::u16string_view fragment;
    bool byTarget;  // row 5: the target is tested, not the text
    std::u16string_view value;
};

constexpr Row kRows[] = {
    {u"http://115.com", false, u"普通下载"},
    {u"1000eb", false, u"江苏电信下载"},
    {u"good", false, u"江苏电信下载"},
    {u"baidu", false, u"下载"},
    {u"kuai", true, u"dl"},
};

// Plain search, one position after the other, for the oracle's own substring test.
bool Contains(std::u16string_view text, std::u16string_view part) {
    if (part.size() > text.size()) return false;
    for (std::size_t at = 0; at + part.size() <= text.size(); ++at)
        if (text.compare(at, part.size(), part) == 0) return true;
    return false;
}

std::vector<std::u16string> Expected(const Row& row, const std::vector<resolve::Link>& links) {
    std::vector<std::u16string> out;
    for (const resolve::Link& link : links)
        if (row.byTarget ? Contains(link.href, row.value) : link.text == row.value)
            out.push_back(link.href);
    return out;
}

std::vector<std::u16string> Picked(const resolve::SiteRule& rule,
                                   const std::vector<resolve::Link>& links) {
    std::vector<std::u16string> out;
    const std::size_t count =
        resolve::PickLinks(rule, links, [&](const std::u16string& href) { out.push_back(href); });
    FUZZ_CHECK(count == out.size(), "PickLinks counts its hand-overs");
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::u16string> pieces;
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    for (;;) {
        const std::size_t end = rest.find('\xFF');
        pieces.push_back(fuzz_support::LenientUtf16(rest.substr(0, end)));
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 1);
    }
    const std::u16string& address = pieces[0];
    std::vector<resolve::Link> links;
    for (std::size_t k = 1; k + 1 < pieces.size(); k += 2)
        links.push_back({pieces[k], pieces[k + 1]});

    const Row* row = nullptr;
    std::size_t rowIndex = 0;
    for (; rowIndex < std::size(kRows); ++rowIndex) {
        if (Contains(address, kRows[rowIndex].fragment)) {
            row = &kRows[rowIndex];
            break;
        }
    }

    const resolve::SiteRule* rule = resolve::MatchSiteRule(address);
    if (row == nullptr) {
        FUZZ_CHECK(rule == nullptr, "no row matches an address without any fragment");
    } else {
        FUZZ_CHECK(rule == &resolve::kSiteRules[rowIndex], "the first matching row acts");
        FUZZ_CHECK(Picked(*rule, links) == Expected(*row, links),
                   "hand-overs are exactly the qualifying links in order");
    }

    // Each row's test on its own, whatever the address says.
    for (std::size_t r = 0; r < std::size(kRows); ++r) {
        const resolve::SiteRule& candidate = resolve::kSiteRules[r];
        FUZZ_CHECK(candidate.fragment == kRows[r].fragment, "the table's fragments");
        FUZZ_CHECK(Picked(candidate, links) == Expected(kRows[r], links), "each row's link test");
    }
    return 0;
}

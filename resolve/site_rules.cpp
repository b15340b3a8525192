/*
 * Turns a page address into a table row, whose test then filters that page's links into a caller's
 * sink.
 */
#include "resolve/site_rules.h"

namespace resolve {

bool SiteRule::Qualifies(const Link& link) const {
    switch (test) {
        case Test::kTextEquals:
            return link.text == value;
        case Test::kHrefContains:
            return link.href.find(value) != std::u16string::npos;
    }
    // Reached only when `test` holds no listed enumerator; such a row passes no link.
    return false;
}

const SiteRule* MatchSiteRule(std::u16string_view pageAddress) {
    for (const SiteRule& rule : kSiteRules) {
        // Row order decides: an address containing both "good" and "baidu" gets the "good" row.
        if (pageAddress.find(rule.fragment) != std::u16string_view::npos) return &rule;
    }
    return nullptr;
}

std::size_t PickLinks(const SiteRule& rule, std::span<const Link> links,
                      const AddressSink& handOver) {
    std::size_t handedOver = 0;
    for (const Link& link : links) {
        if (!rule.Qualifies(link)) continue;
        // Duplicate targets are handed over, and counted, again.
        handOver(link.href);
        ++handedOver;
    }
    return handedOver;
}

}  // namespace resolve

#pragma once

#include <array>
#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace resolve {

/// One link of a loaded page, as the page's `links` collection has it: the element's visible
/// text (`innerText`) and its absolute target (`href`), both as the browser reports them.
struct Link {
    std::u16string text;
    std::u16string href;
};

/// One row of the share-site table: the address fragment that identifies the site, and the
/// test that a link of the site's page must pass to be its download link.
struct SiteRule {
    enum class Test {
        kTextEquals,    ///< the link's text equals `value` as a whole string
        kHrefContains,  ///< the link's target contains `value` anywhere
    };

    std::u16string_view fragment;
    Test test;
    std::u16string_view value;

    /// Whether `link` passes this row's test: exact, case-sensitive comparison of code units,
    /// with no trimming of white space.
    bool Qualifies(const Link& link) const;
};

/// The share-site table, tested from the top.
inline constexpr std::array<SiteRule, 5> kSiteRules = {{
    {u"http://115.com", SiteRule::Test::kTextEquals, u"普通下载"},
    {u"1000eb", SiteRule::Test::kTextEquals, u"江苏电信下载"},
    {u"good", SiteRule::Test::kTextEquals, u"江苏电信下载"},
    {u"baidu", SiteRule::Test::kTextEquals, u"下载"},
    {u"kuai", SiteRule::Test::kHrefContains, u"dl"},
}};

/// The first row of kSiteRules whose fragment occurs in `pageAddress` (a plain, case-sensitive
/// substring search with no trimming or parsing), or nullptr when none does. With nullptr the
/// caller must not read the page at all.
const SiteRule* MatchSiteRule(std::u16string_view pageAddress);

/// Receives one download address; returns only once everything it triggers has completed.
using AddressSink = std::function<void(const std::u16string& href)>;

/// Scans `links` in document order, every one of them with no early exit, and calls
/// `handOver` with the target of each link that passes `rule`'s test, one call after the
/// other. Returns the number of hand-overs made.
std::size_t PickLinks(const SiteRule& rule, std::span<const Link> links,
                      const AddressSink& handOver);

}  // namespace resolve

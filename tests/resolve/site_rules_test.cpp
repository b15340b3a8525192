/*
 * Checks how a page address selects a site rule and how that rule then selects links. The expected
 * tables pin the rules, their order, the matching of addresses and the test each rule applies to a
 * link. Rows are counted from 1, so that 0 can mean that no rule acts; RowFor turns a matched rule
 * into such a number, and the tests that take a row subtract 1 to index kSiteRules. The PickLinks
 * tests record what its callback receives. Reordering kSiteRules changes what the row numbers
 * mean.
 */
#include "resolve/site_rules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using resolve::kSiteRules;
using resolve::Link;
using resolve::SiteRule;

// The row (1 to 5) that acts for an address, 0 for none.
int RowFor(std::u16string_view address) {
    const SiteRule* rule = resolve::MatchSiteRule(address);
    // The subtraction gives a row only because the matched pointer points into kSiteRules itself;
    // for a pointer to a copy it would be undefined. Offset 0 becomes row 1 and offset 4 becomes
    // row 5.
    return rule ? static_cast<int>(rule - kSiteRules.data()) + 1 : 0;
}

// Compares by position, so swapping two rows fails even though the set of rules is unchanged.
TEST(SiteRules, TheTableInItsOrder) {
    const struct {
        std::u16string_view fragment;
        SiteRule::Test test;
        std::u16string_view value;
    } expected[] = {
        {u"http://115.com", SiteRule::Test::kTextEquals, u"普通下载"},
        {u"1000eb", SiteRule::Test::kTextEquals, u"江苏电信下载"},
        {u"good", SiteRule::Test::kTextEquals, u"江苏电信下载"},
        {u"baidu", SiteRule::Test::kTextEquals, u"下载"},
        {u"kuai", SiteRule::Test::kHrefContains, u"dl"},
    };
    // Has to be fatal: the loop runs to kSiteRules.size() but also indexes expected, so a longer
    // table would read past its five entries.
    ASSERT_EQ(kSiteRules.size(), std::size(expected));
    for (std::size_t row = 0; row < kSiteRules.size(); ++row) {
        SCOPED_TRACE("row " + std::to_string(row + 1));
        EXPECT_EQ(kSiteRules[row].fragment, expected[row].fragment);
        EXPECT_EQ(kSiteRules[row].test, expected[row].test);
        EXPECT_EQ(kSiteRules[row].value, expected[row].value);
    }
}

TEST(SiteRules, FirstRowWhoseFragmentOccursActs) {
    const struct {
        const char* name;
        std::u16string_view address;
        int row;
    } cases[] = {
        {"115 share page", u"http://115.com/s/abc", 1},
        {"115 fragment anywhere", u"https://x.example/?u=http://115.com", 1},
        {"115 needs its scheme", u"https://115.com/s/abc", 0},
        {"115 with www is not the fragment", u"http://www.115.com/s/abc", 0},
        {"115 with a longer host still contains it", u"http://115.com.cn/s/abc", 1},
        {"115 case-sensitive", u"HTTP://115.COM/s", 0},
        {"1000eb", u"http://1000eb.com/f/1", 2},
        {"1000eb before good", u"http://good.1000eb.com/f/1", 2},
        {"good", u"http://goodfile.example/1", 3},
        {"Good with a capital G", u"http://Goodfile.example/1", 0},
        {"good anywhere, even in a query", u"http://x.example/?q=goodness", 3},
        {"baidu", u"http://pan.baidu.com/s/1", 4},
        {"baidu before kuai", u"http://kuai.baidu.com/s/1", 4},
        {"kuai", u"http://kuai.xunlei.com/d/1", 5},
        {"115 before everything", u"http://115.com/?baidu&kuai&good&1000eb", 1},
        {"no trimming: fragment split by a space", u"bai du kuai", 5},
        {"empty address", u"", 0},
        {"unrelated address", u"http://127.0.0.1:8080/share", 0},
        {"fragment as a prefix only", u"kua", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(RowFor(c.address), c.row);
    }
}

// Asks each rule directly, without MatchSiteRule, so no address plays a part. Rows 1 to 4 compare
// the whole link text, so an added space, line break or word disqualifies it. Row 5 looks only for
// lower-case "dl" in the target, which is why "handler" qualifies.
TEST(SiteRules, WhichLinksQualify) {
    const struct {
        const char* name;
        int row;
        Link link;
        bool qualifies;
    } cases[] = {
        {"row 1 exact text", 1, {u"普通下载", u"http://a/x"}, true},
        {"row 1 other text", 1, {u"江苏电信下载", u"http://a/x"}, false},
        {"row 1 trailing space", 1, {u"普通下载 ", u"http://a/x"}, false},
        {"row 1 text in the href does not count", 1, {u"", u"http://a/普通下载"}, false},
        {"row 2 exact text", 2, {u"江苏电信下载", u"http://a/x"}, true},
        {"row 2 text inside a longer text", 2, {u"点此江苏电信下载", u"http://a/x"}, false},
        {"row 3 exact text", 3, {u"江苏电信下载", u"http://a/x"}, true},
        {"row 3 the 115 text", 3, {u"普通下载", u"http://a/x"}, false},
        {"row 4 exact text", 4, {u"下载", u"http://a/x"}, true},
        {"row 4 leading space", 4, {u" 下载", u"http://a/x"}, false},
        {"row 4 line break inside", 4, {u"下\n载", u"http://a/x"}, false},
        {"row 4 empty text", 4, {u"", u"http://a/dl"}, false},
        {"row 5 dl in the host", 5, {u"anything", u"http://dl.example/f"}, true},
        {"row 5 dl in the path", 5, {u"", u"http://a.example/x/dl/f"}, true},
        {"row 5 dl in the query", 5, {u"下载", u"http://a.example/f?mode=dl"}, true},
        {"row 5 dl inside a word", 5, {u"", u"http://a.example/handler"}, true},
        {"row 5 upper case DL", 5, {u"dl", u"http://a.example/DL"}, false},
        {"row 5 d and l apart", 5, {u"", u"http://a.example/d/l"}, false},
        {"row 5 text plays no part", 5, {u"dl", u"http://a.example/f"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A case's row must be 1 to 5: row 0 would give -1, which becomes a huge index as
        // std::size_t.
        EXPECT_EQ(kSiteRules[static_cast<std::size_t>(c.row - 1)].Qualifies(c.link), c.qualifies);
    }
}

// Holds no state; the TEST_F bodies become classes derived from it and so can reach the protected
// Pick.
class PickTest : public ::testing::Test {
  protected:
    // Returns the targets in the order of the callbacks. The lambda refers to the local vector, so
    // it must not be called after Pick has returned.
    static std::vector<std::u16string> Pick(int row, const std::vector<Link>& links) {
        std::vector<std::u16string> got;
        const std::size_t count =
            resolve::PickLinks(kSiteRules[static_cast<std::size_t>(row - 1)], links,
                               [&](const std::u16string& href) { got.push_back(href); });
        // Ties the returned count to the number of callbacks in each case. The fatal ASSERT macros
        // can't be used here, as they need a function returning void.
        EXPECT_EQ(count, got.size());
        return got;
    }
};

// Whole vectors are compared, so a missing, extra, reordered or merged target fails.
TEST_F(PickTest, HandsOverEveryQualifyingLinkInDocumentOrder) {
    const struct {
        const char* name;
        int row;
        std::vector<Link> links;
        std::vector<std::u16string> handedOver;
    } cases[] = {
        {"no links", 4, {}, {}},
        {"one qualifying link among others",
         1,
         {{u"首页", u"http://115.com/"}, {u"普通下载", u"http://d.example/f.zip"}, {u"帮助", u"h"}},
         {u"http://d.example/f.zip"}},
        {"two qualifying links: both, in order (the last is what remains)",
         4,
         {{u"下载", u"http://d.example/1"}, {u"x", u"y"}, {u"下载", u"http://d.example/2"}},
         {u"http://d.example/1", u"http://d.example/2"}},
        {"the same target twice is handed over twice",
         2,
         {{u"江苏电信下载", u"http://d/f"}, {u"江苏电信下载", u"http://d/f"}},
         {u"http://d/f", u"http://d/f"}},
        {"leading space does not qualify", 4, {{u" 下载", u"http://d.example/1"}}, {}},
        {"row 5 by target, whatever the text",
         5,
         {{u"下载", u"http://kuai.example/f"},
          {u"", u"http://dl.example/a"},
          {u"x", u"http://b.example/p?dl=1"}},
         {u"http://dl.example/a", u"http://b.example/p?dl=1"}},
        {"an empty target of a qualifying link is handed over as it is",
         3,
         {{u"江苏电信下载", u""}},
         {u""}},
        {"no link qualifies", 3, {{u"普通下载", u"http://d/1"}, {u"下载", u"http://d/2"}}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Pick(c.row, c.links), c.handedOver);
    }
}

// Only the chosen row acts: an address matching row 4 does not fall back to row 5 when no
// link has the text "下载", even though a target contains "dl".
TEST_F(PickTest, OnlyTheChosenRowActs) {
    // The address contains both "baidu" and "kuai", so rows 4 and 5 would each match it alone; the
    // earlier row wins.
    const SiteRule* rule = resolve::MatchSiteRule(u"http://pan.baidu.com/s/1?kuai");
    // Fatal, because the lines below dereference the rule.
    ASSERT_NE(rule, nullptr);
    EXPECT_EQ(rule->fragment, u"baidu");
    const std::vector<Link> links = {{u"get", u"http://dl.example/f"}};
    // Counted apart from the returned number, so a link handed over but left out of the count
    // fails too.
    std::size_t calls = 0;
    EXPECT_EQ(resolve::PickLinks(*rule, links, [&](const std::u16string&) { ++calls; }), 0u);
    EXPECT_EQ(calls, 0u);
}

}  // namespace

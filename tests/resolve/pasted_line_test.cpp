/*
 * Gives `resolve::ReadPastedLine` whole lines of UTF-8 text and compares the share address and
 * access code it extracts with the expected ones. The first test covers well-formed text: where an
 * address starts and ends, which words name a code, and which code wins when there are several.
 * The second covers malformed bytes directly after an address. Both walk a local table, and the
 * rows pin down limits that depend on each other, so a change to one delimiter or code name can
 * move the result of several rows.
 */
#include "resolve/pasted_line.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

// Lines as chats and forums carry them, each with the address and code that must come out of
// it; an address of "-" stands for a line that holds none.
TEST(PastedLine, FindsTheAddressAndTheCodeInTheTextAroundThem) {
    const struct {
        const char* name;
        std::string line;
        std::string address;
        // Empty means that an address was found but no code with it. Rows whose address is `-`
        // leave the loop before this field is compared, so its value has no effect there.
        std::string code;
    } cases[] = {
        {"bare address", "https://pan.baidu.com/s/1abc", "https://pan.baidu.com/s/1abc", ""},
        {"bare address keeps its query and fragment", "http://h.example/s/1?a=1&b=%E4#top",
         "http://h.example/s/1?a=1&b=%E4#top", ""},
        {"scheme in capitals", "HTTPS://pan.baidu.com/s/1abc", "HTTPS://pan.baidu.com/s/1abc", ""},
        {"Baidu's share text", "链接: https://pan.baidu.com/s/1abc 提取码: wxyz 复制这段内容打开",
         "https://pan.baidu.com/s/1abc", "wxyz"},
        {"full-width colons", "链接：https://pan.baidu.com/s/1abc 提取码：wxyz",
         "https://pan.baidu.com/s/1abc", "wxyz"},
        {"traditional characters", "連結：https://pan.baidu.com/s/1abc 提取碼：Ab12",
         "https://pan.baidu.com/s/1abc", "Ab12"},
        {"密码 with an equals sign", "https://h.example/s/1 密码=9x9x", "https://h.example/s/1",
         "9x9x"},
        {"密碼 with a space only", "https://h.example/s/1 密碼 abcd", "https://h.example/s/1",
         "abcd"},
        {"访问码 straight after the address", "https://h.example/s/1访问码：k3k3",
         "https://h.example/s/1", "k3k3"},
        {"code in any letter case", "get https://h.example/s/1 (Code: q1w2)",
         "https://h.example/s/1", "q1w2"},
        {"pwd before the address", "pwd=zzzz https://h.example/s/1", "https://h.example/s/1",
         "zzzz"},
        {"code in the address's query", "https://pan.baidu.com/s/1abc?pwd=wxyz",
         "https://pan.baidu.com/s/1abc?pwd=wxyz", "wxyz"},
        {"pwd among other parameters, before the fragment",
         "看这里 https://h.example/s/1?from=x&pwd=ab12#list 谢谢",
         "https://h.example/s/1?from=x&pwd=ab12#list", "ab12"},
        {"the named code before the query's", "https://h.example/s/1?pwd=aaaa 提取码: bbbb",
         "https://h.example/s/1?pwd=aaaa", "bbbb"},
        {"a query pwd that is no code", "https://h.example/s/1?pwd=a-b",
         "https://h.example/s/1?pwd=a-b", ""},
        {"a parameter that only ends in pwd", "https://h.example/s/1?xpwd=abcd",
         "https://h.example/s/1?xpwd=abcd", ""},
        {"ends at a full-width comma", "地址https://h.example/s/1，提取码 wxyz",
         "https://h.example/s/1", "wxyz"},
        {"ends at 。", "https://h.example/s/1。", "https://h.example/s/1", ""},
        {"ends at ）", "（https://h.example/s/1）", "https://h.example/s/1", ""},
        {"ends at 】", "【https://h.example/s/1】", "https://h.example/s/1", ""},
        {"ends at 」", "「https://h.example/s/1」", "https://h.example/s/1", ""},
        {"ends at ；", "https://h.example/s/1；密码：abcd", "https://h.example/s/1", "abcd"},
        {"ends at a typographic quote", "“https://h.example/s/1”", "https://h.example/s/1", ""},
        {"ends at an ASCII quote", "href=\"https://h.example/s/1\"", "https://h.example/s/1", ""},
        {"ends at an apostrophe", "'https://h.example/s/1'", "https://h.example/s/1", ""},
        {"ends at angle brackets", "<https://h.example/s/1>", "https://h.example/s/1", ""},
        {"ends at an ideographic space", "https://h.example/s/1\u3000提取码 abcd",
         "https://h.example/s/1", "abcd"},
        {"ends at a no-break space", "https://h.example/s/1\u00a0x", "https://h.example/s/1", ""},
        {"ends at a tab", "https://h.example/s/1\tcode\tabcd", "https://h.example/s/1", "abcd"},
        {"keeps the ASCII punctuation an address may hold", "https://h.example/a_(b)!$*,;~+.",
         "https://h.example/a_(b)!$*,;~+.", ""},
        {"keeps Chinese letters in the path", "https://h.example/下载/文件 x",
         "https://h.example/下载/文件", ""},
        {"keeps full-width letters and digits", "https://h.example/ＡＢ１",
         "https://h.example/ＡＢ１", ""},
        {"the first of two addresses", "https://a.example/1 or http://b.example/2",
         "https://a.example/1", ""},
        {"code as part of a longer word is no code's name", "https://h.example/s/1 qrcode: abcd",
         "https://h.example/s/1", ""},
        {"a name without a separator is none", "https://h.example/s/1 提取码abcd",
         "https://h.example/s/1", ""},
        {"the name's first code wins", "https://h.example/s/1 提取码: aaaa 密码: bbbb",
         "https://h.example/s/1", "aaaa"},
        {"a name with no code goes on to the next", "提取码：无 https://h.example/s/1 密码：cccc",
         "https://h.example/s/1", "cccc"},
        {"a code runs to the end of its letters and digits",
         "https://h.example/s/1 提取码:ab12复制", "https://h.example/s/1", "ab12"},
        {"a code longer than the cap is none", "https://h.example/s/1 code: abcdefghijklmnopq",
         "https://h.example/s/1", ""},
        {"the longest code", "https://h.example/s/1 code: abcdefghijklmnop",
         "https://h.example/s/1", "abcdefghijklmnop"},
        {"a code's name before the address does not take the scheme", "code: https://h.example/s/1",
         "https://h.example/s/1", ""},
        {"text with no address", "提取码: wxyz 请自取", "-", ""},
        {"a scheme that is not the web", "ftp://h.example/s/1 code: abcd", "-", ""},
        {"http with no //", "http:h.example/s/1", "-", ""},
        {"an empty line", "", "-", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<resolve::PastedShare> share = resolve::ReadPastedLine(c.line);
        // A line without a web address must give no result at all, even if it names a code, as
        // `提取码: wxyz 请自取` does. The `continue` keeps the checks below from dereferencing an empty
        // optional.
        if (c.address == "-") {
            EXPECT_FALSE(share.has_value());
            continue;
        }
        // ASSERT, not EXPECT, because the next lines dereference the optional. A failure here
        // leaves the whole test, so the rows after it do not run.
        ASSERT_TRUE(share.has_value());
        // The address must come back byte for byte: capitals in the scheme stay, and so does a
        // `?pwd=` that also supplied the code. Full-width forms cannot be treated as one block,
        // since `，` ends an address while `Ａ` and `１` belong to it. The ASCII comma and full stop
        // belong to it as well.
        EXPECT_EQ(std::string(share->address), c.address);
        // A code named in the text beats the query's: `?pwd=aaaa 提取码: bbbb` gives `bbbb`. A named
        // code stops at the first other character, so `ab12复制` gives `ab12`, but a query value
        // must fit as a whole, so `pwd=a-b` gives none. Sixteen characters are accepted; seventeen
        // give no code instead of a shortened one.
        EXPECT_EQ(std::string(share->code), c.code);
    }
}

// Bytes that are no UTF-8 end an address, and never take the parse past the line's end.
TEST(PastedLine, ABrokenCharacterEndsTheAddress) {
    const struct {
        const char* name;
        // A hex escape in a literal takes in every hex digit that follows it, so the text after
        // `\x80` or `\xE4` has to start with a letter outside a to f, as `tail` and `x` do.
        std::string line;
        std::string address;
    } cases[] = {
        {"a lone continuation byte", "https://h.example/s/1\x80tail", "https://h.example/s/1"},
        {"a lead byte cut off at the end", "https://h.example/s/1\xE4\xB8",
         "https://h.example/s/1"},
        {"a lead byte followed by ASCII", "https://h.example/s/1\xE4x", "https://h.example/s/1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // In the cut-off row, E4 announces a three-byte character but only two bytes are left, so
        // the length has to be checked before the third is read.
        const std::optional<resolve::PastedShare> share = resolve::ReadPastedLine(c.line);
        ASSERT_TRUE(share.has_value());
        // The broken bytes stay out of the address. After `\xE4` the plain `x` is dropped too,
        // although it could stand in an address, because the address has already ended at the byte
        // before it.
        EXPECT_EQ(std::string(share->address), c.address);
    }
}

}  // namespace

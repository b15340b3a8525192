/*
 * Runs a table of UTF-16 link targets through `resolve::KindOfAddress` and checks the kind and the
 * scheme it returns. An http, https or ftp address in the exact form a URL serialiser leaves
 * counts as a download, other schemes are reported by name, and the rest is unparsed. One loop
 * applies the same two checks to each row, so a new case needs only a new row.
 */
#include "resolve/download_address.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using resolve::AddressKind;
using Kind = AddressKind::Kind;

// Targets as the engine reports a link's href: its serialised address when it parsed the
// attribute, else the attribute as the page wrote it.
TEST(DownloadAddress, TellsADownloadAddressFromEverythingElse) {
    const struct {
        const char* name;
        // Held as a string, not a pointer, so that a row can contain a NUL: that row passes the
        // length 19, which is 17 units up to the last slash, the NUL and the x. Without the length
        // the text would stop at the NUL and be a valid download address.
        std::u16string href;
        Kind kind;
        std::string scheme;
    } cases[] = {
        {"http", u"http://pan.example.com/f/a.zip", Kind::kDownload, ""},
        {"https with port, query and fragment", u"https://127.0.0.1:8443/f?a=%E4%B8%8B&b#x",
         Kind::kDownload, ""},
        {"ftp with user", u"ftp://user:pw@ftp.example.org/pub/a.iso", Kind::kDownload, ""},
        {"IPv6", u"http://[::1]:8080/a", Kind::kDownload, ""},
        {"domain ending in a letter label after digits", u"http://files.1a/a", Kind::kDownload, ""},
        {"query with characters the serialiser keeps", u"http://a.example/p?{x}|`y`\\",
         Kind::kDownload, ""},
        {"javascript", u"javascript:alert(1)", Kind::kOtherScheme, "javascript"},
        {"data", u"data:text/plain,hi", Kind::kOtherScheme, "data"},
        {"file", u"file:///etc/passwd", Kind::kOtherScheme, "file"},
        {"magnet", u"magnet:?xt=urn:btih:0", Kind::kOtherScheme, "magnet"},
        {"scheme in capitals", u"JavaScript:0", Kind::kOtherScheme, "javascript"},
        {"line break from an unparsed attribute", u"http://a b/\nhttp://127.0.0.1/INJECTED",
         Kind::kUnparsed, ""},
        {"carriage return", u"http://a.example/\rx", Kind::kUnparsed, ""},
        {"NUL", std::u16string(u"http://a.example/\0x", 19), Kind::kUnparsed, ""},
        {"tab", u"http://a.example/\tx", Kind::kUnparsed, ""},
        {"space in the path", u"http://a.example/a b", Kind::kUnparsed, ""},
        {"non-ASCII, never left by the serialiser", u"http://a.example/下载", Kind::kUnparsed, ""},
        {"line separator", u"http://a.example/\u2028x", Kind::kUnparsed, ""},
        {"quote", u"http://a.example/\"x", Kind::kUnparsed, ""},
        {"http in capitals", u"HTTP://a.example/", Kind::kUnparsed, ""},
        {"host in capitals", u"http://A.example/", Kind::kUnparsed, ""},
        {"host with a character the parser refuses", u"http://a^b/", Kind::kUnparsed, ""},
        {"IPv4 out of range", u"http://999.1.1.1/", Kind::kUnparsed, ""},
        {"IPv4 of three parts", u"http://1.2.3/", Kind::kUnparsed, ""},
        {"empty host", u"http:///x", Kind::kUnparsed, ""},
        {"port out of range", u"http://a.example:65536/", Kind::kUnparsed, ""},
        {"empty port", u"http://a.example:/", Kind::kUnparsed, ""},
        {"no //", u"http:a.example/", Kind::kUnparsed, ""},
        {"relative", u"/f/a.zip", Kind::kUnparsed, ""},
        {"empty", u"", Kind::kUnparsed, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const AddressKind kind = resolve::KindOfAddress(c.href);
        EXPECT_EQ(kind.kind, c.kind);
        // Compared on download and unparsed rows too, so a scheme left filled in there fails the
        // test.
        EXPECT_EQ(kind.scheme, c.scheme);
    }
}

}  // namespace

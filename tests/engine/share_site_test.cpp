// Where the engine lets a share code go: the site of an address by libsoup's list of public
// suffixes, and never from https down to plain http.
#include "engine/module/share_site.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using tessvarn_webkit::CodeMayGoTo;
using tessvarn_webkit::SiteOf;

TEST(ShareSite, IsTheRegistrableDomainOrTheHostItself) {
    const struct {
        const char* address;
        std::string site;
    } cases[] = {
        {"https://pan.baidu.com/s/1abc", "baidu.com"},
        {"http://www.example.co.uk:8080/", "example.co.uk"},
        // A suffix that a hosting service keeps: each name below it is a site of its own.
        {"https://someone.github.io/", "someone.github.io"},
        // The engine's pages have their host in lower case and an international one in
        // punycode; a line may have either.
        {"HTTPS://PAN.Baidu.COM/s/1", "baidu.com"},
        {"http://www.例子.中国/s/1", "xn--fsqu00a.xn--fiqs8s"},
        {"http://127.0.0.1:8080/", "127.0.0.1"},
        {"http://[::1]:8080/", "::1"},
        {"http://[0:0::1]/", "::1"},
        {"http://localhost:8080/", "localhost"},
        {"http://files.localhost/", "files.localhost"},
        {"https://github.io/", "github.io"},
        {"ftp://pan.baidu.com/", ""},
        {"javascript:alert(1)", ""},
        {"about:blank", ""},
        {"/baidu/code/open", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(SiteOf(c.address), c.site);
    }
    EXPECT_EQ(SiteOf(nullptr), "");
}

TEST(ShareSite, TheCodeGoesOnlyWithinTheSiteAndNeverDownToPlainHttp) {
    const struct {
        const char* from;
        const char* to;
        bool goes;
    } cases[] = {
        {"https://pan.baidu.com/s/1", "https://pan.baidu.com/share/verify", true},
        {"https://pan.baidu.com/s/1", "https://yun.baidu.com:8443/verify", true},
        {"http://pan.baidu.com/s/1", "https://pan.baidu.com/verify", true},
        {"https://pan.baidu.com/s/1", "http://pan.baidu.com/verify", false},
        {"https://pan.baidu.com/s/1", "https://baidu.com.example.net/verify", false},
        {"https://pan.baidu.com/s/1", "https://notbaidu.com/verify", false},
        {"https://a.github.io/s/1", "https://b.github.io/verify", false},
        {"http://127.0.0.1:8080/s/1", "http://127.0.0.1:9090/verify", true},
        {"http://127.0.0.1:8080/s/1", "http://localhost:8080/verify", false},
        {"http://127.0.0.1/s/1", "http://127.0.0.2/verify", false},
        {"http://localhost/s/1", "http://files.localhost/verify", false},
        {"https://pan.baidu.com/s/1", "javascript:submit()", false},
        {"https://pan.baidu.com/s/1", "mailto:someone@baidu.com", false},
        {"https://pan.baidu.com/s/1", "data:text/html,x", false},
        {"about:blank", "about:blank", false},
        {"https://pan.baidu.com/s/1", nullptr, false},
        {nullptr, "https://pan.baidu.com/s/1", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.from ? c.from : "(null)") + " -> " + (c.to ? c.to : "(null)"));
        EXPECT_EQ(CodeMayGoTo(c.from, c.to), c.goes);
    }
}

}  // namespace

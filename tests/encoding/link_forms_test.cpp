#include "encoding/link_forms.h"

#include <gtest/gtest.h>

#include "base64_decoder.h"
#include "encoding/code_page.h"
#include "round_trip_set.h"

namespace {

struct LinkCase {
    const char* name;
    std::u16string address;
    std::string thunder;
    std::string flashget;
    std::string qqdl;
};

TEST(LinkForms, KnownAddresses) {
    const LinkCase cases[] = {
        {"empty address", u"",
         "thunder://QUFaWg==", "Flashget://W0ZMQVNIR0VUXVtGTEFTSEdFVF0=", "qqdl://"},
        {"abc", u"abc",
         "thunder://QUFhYmNaWg==", "Flashget://W0ZMQVNIR0VUXWFiY1tGTEFTSEdFVF0=", "qqdl://YWJj"},
        // Links that other tools make for the same address.
        {"published ascii link", u"http://tool.lu/test.zip",
         "thunder://QUFodHRwOi8vdG9vbC5sdS90ZXN0LnppcFpa",
         "Flashget://W0ZMQVNIR0VUXWh0dHA6Ly90b29sLmx1L3Rlc3QuemlwW0ZMQVNIR0VUXQ==",
         "qqdl://aHR0cDovL3Rvb2wubHUvdGVzdC56aXA="},
        {"published GBK link", u"http://ying.zuidaziyuan.com/1707/血族第四季02.mp4",
         "thunder://QUFodHRwOi8veWluZy56dWlkYXppeXVhbi5jb20vMTcwNy/RqtfltdrLxLy+MDIubXA0Wlo=",
         "Flashget://"
         "W0ZMQVNIR0VUXWh0dHA6Ly95aW5nLnp1aWRheml5dWFuLmNvbS8xNzA3L9Gq1+"
         "W12svEvL4wMi5tcDRbRkxBU0hHRVRd",
         "qqdl://aHR0cDovL3lpbmcuenVpZGF6aXl1YW4uY29tLzE3MDcv0arX5bXay8S8vjAyLm1wNA=="},
        {"chinese", u"普通下载", "thunder://QUHG1c2oz8LU2Fpa",
         "Flashget://W0ZMQVNIR0VUXcbVzajPwtTYW0ZMQVNIR0VUXQ==", "qqdl://xtXNqM/C1Ng="},
        // The address is used as it stands: no trimming, escaping or validation.
        {"untrimmed", u" a b\t", "thunder://QUEgYSBiCVpa",
         "Flashget://W0ZMQVNIR0VUXSBhIGIJW0ZMQVNIR0VUXQ==", "qqdl://IGEgYgk="},
    };
    for (const LinkCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(encoding::ThunderLink(c.address), c.thunder);
        EXPECT_EQ(encoding::FlashGetLink(c.address), c.flashget);
        EXPECT_EQ(encoding::QqdlLink(c.address), c.qqdl);
    }
}

// FlashGet decoders strip ten characters from each end; with the bracketed closing marker on
// both sides, that gives back the address exactly.
TEST(LinkForms, FlashGetDecodersGetTheAddressBack) {
    const std::u16string address = u"http://tool.lu/test.zip";
    const std::string link = encoding::FlashGetLink(address);
    ASSERT_EQ(link.rfind("Flashget://", 0), 0u);
    const auto inner = testing_support::DecodeBase64(std::string_view(link).substr(11));
    ASSERT_TRUE(inner);
    ASSERT_GE(inner->size(), 20u);
    EXPECT_EQ(inner->substr(0, 10), "[FLASHGET]");
    EXPECT_EQ(inner->substr(inner->size() - 10), "[FLASHGET]");
    EXPECT_EQ(inner->substr(10, inner->size() - 20), "http://tool.lu/test.zip");
}

TEST(LinkForms, WrapTheCodePageBytesOfEveryAddress) {
    struct Form {
        const char* name;
        std::string (*make)(std::u16string_view);
        std::string_view prefix, open, close;
    };
    const Form forms[] = {
        {"thunder", encoding::ThunderLink, "thunder://", "AA", "ZZ"},
        {"flashget", encoding::FlashGetLink, "Flashget://", "[FLASHGET]", "[FLASHGET]"},
        {"qqdl", encoding::QqdlLink, "qqdl://", "", ""},
    };
    for (const auto& c : testing_support::RoundTripSet()) {
        for (const Form& form : forms) {
            SCOPED_TRACE(c.name + " " + form.name);
            const std::string link = form.make(c.text);
            ASSERT_EQ(link.substr(0, form.prefix.size()), form.prefix);
            const auto inner =
                testing_support::DecodeBase64(std::string_view(link).substr(form.prefix.size()));
            ASSERT_TRUE(inner);
            ASSERT_EQ(*inner, std::string(form.open) + c.bytes + std::string(form.close));
        }
    }
}

}  // namespace

// Addresses encoded by the tessvarn-links executable and decoded back by it.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "icu_text.h"
#include "round_trip_set.h"
#include "run_tool.h"

namespace {

// The addresses of the round-trip set that UTF-8 can carry (no lone surrogates) as lines of
// `encode`, whose output goes through `decode --charset gbk`: each address comes back three
// times, with each character that has no code page 936 form percent-encoded.
TEST(RoundTrip, ThroughTheExecutable) {
    using testing_support::IcuToUtf8;
    std::string addresses, expected;
    int count = 0;
    for (const testing_support::TextCase& c : testing_support::RoundTripSet()) {
        const std::optional<std::string> line = IcuToUtf8(c.text);
        if (!line || c.bytes.find('\0') != std::string::npos) continue;
        ++count;
        addresses += *line + "\n";
        // An empty line is no address: it comes out as an empty line of each command.
        const std::string back = *IcuToUtf8(testing_support::Representable(c.text)) + "\n";
        expected += line->empty() ? "\n" : back + back + back;
    }
    ASSERT_GT(count, 30);
    const testing_support::ToolRun encoded =
        testing_support::RunTool(TESSVARN_LINKS_PATH, {"encode"}, addresses);
    ASSERT_EQ(encoded.status, 0) << encoded.err;
    const testing_support::ToolRun decoded =
        testing_support::RunTool(TESSVARN_LINKS_PATH, {"decode", "--charset=gbk"}, encoded.out);
    EXPECT_EQ(decoded.err, "");
    EXPECT_EQ(decoded.status, 0);
    EXPECT_TRUE(decoded.out == expected);
}

}  // namespace

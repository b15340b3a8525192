// The destinations the engine refuses, read from each spelling of a web address as the
// engine's URL parser reads it: the hosts as WebKitGTK itself spells them for its requests, and
// what is refused and what is not.
#include "engine/destinations.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

const std::string kAddress = "the engine does not load pages from the address ";
const std::string kAddressRefused = kAddress + "0.0.0.0";
const std::string kMappedRefused = kAddress + "[::ffff:0:0], which stands for 0.0.0.0";
const std::string kAllZerosRefused = kAddress + "[::], which stands for 0.0.0.0";
std::string PortRefused(int port) {
    return "the engine does not load pages from port " + std::to_string(port) +
           ", which belongs to another kind of service";
}

struct Spelling {
    const char* address;
    const char* host;  // as the engine spells it; nullptr when it reads no destination
    int port;
    std::string refusal;  // "" when it is loaded
};

// Each spelling of a web address beside the host and port the engine reads in it (its hosts as
// WebKitGTK spells them in its requests) and whether it is refused.
const Spelling kSpellings[] = {
    // 0.0.0.0 and the ports kept for other services, however they are written.
    {"http://0.0.0.0:8080/baidu", "0.0.0.0", 8080, kAddressRefused},
    {"http://0x0:8080/", "0.0.0.0", 8080, kAddressRefused},
    {"http://0X00000000:8080/", "0.0.0.0", 8080, kAddressRefused},
    {"http://0:8080/", "0.0.0.0", 8080, kAddressRefused},
    {"http://0.0:8080/", "0.0.0.0", 8080, kAddressRefused},
    {"http://00.0x0.0/", "0.0.0.0", 80, kAddressRefused},
    {"http://0.0.0.0.:8080/", "0.0.0.0", 8080, kAddressRefused},
    {"http://%30.0.0.0:8080/", "0.0.0.0", 8080, kAddressRefused},
    {"http://0.0.0.0%2E/", "0.0.0.0", 80, kAddressRefused},
    {"http://０.０.０.０:8080/", "0.0.0.0", 8080, kAddressRefused},
    {"http://0。0。0。0/", "0.0.0.0", 80, kAddressRefused},
    {"HTTPS://0.0.0.0/", "0.0.0.0", 443, kAddressRefused},
    {"http://user:secret@0x0@0.0.0.0:8080/", "0.0.0.0", 8080, kAddressRefused},
    {"http:0.0.0.0:8080", "0.0.0.0", 8080, kAddressRefused},
    {"http:\\\\0x0\\baidu", "0.0.0.0", 80, kAddressRefused},
    {" \thttp://0.0.\n0.0:8080/ ", "0.0.0.0", 8080, kAddressRefused},
    {"http://0.0.0.0:8080?baidu", "0.0.0.0", 8080, kAddressRefused},
    {"http://[::ffff:0.0.0.0]:8080/", "[::ffff:0:0]", 8080, kMappedRefused},
    {"http://[::ffff:0:0]:8080/", "[::ffff:0:0]", 8080, kMappedRefused},
    {"http://[::FFFF:0000:0000]/", "[::ffff:0:0]", 80, kMappedRefused},
    {"http://[0:0:0:0:0:ffff:0.0.0.0]:8080/", "[::ffff:0:0]", 8080, kMappedRefused},
    {"http://[0:0::ffff:0:0]/", "[::ffff:0:0]", 80, kMappedRefused},
    {"http://[::0.0.0.0]:8080/", "[::]", 8080, kAllZerosRefused},
    {"http://[::]:8080/", "[::]", 8080, kAllZerosRefused},
    {"http://[0::0]/", "[::]", 80, kAllZerosRefused},
    {"http://[0:0:0:0:0:0:0:0]/", "[::]", 80, kAllZerosRefused},
    {"http://127.0.0.1:6000/", "127.0.0.1", 6000, PortRefused(6000)},
    {"http://127.0.0.1:06000/", "127.0.0.1", 6000, PortRefused(6000)},
    {"http://127.0.0.1:0000000009/", "127.0.0.1", 9, PortRefused(9)},
    {"https://127.0.0.1:00/", "127.0.0.1", 0, PortRefused(0)},
    {"http://[::1]:1/", "[::1]", 1, PortRefused(1)},
    {"http://share.example:10080/", "share.example", 10080, PortRefused(10080)},

    // Addresses near them, which are loaded.
    {"http://127.0.0.1:8080/", "127.0.0.1", 8080, ""},
    {"http://0x7f.1:8080/", "127.0.0.1", 8080, ""},
    {"http://2130706433/", "127.0.0.1", 80, ""},
    {"http://0.0.0.1/", "0.0.0.1", 80, ""},
    {"http://[::ffff:127.0.0.1]:8080/", "[::ffff:7f00:1]", 8080, ""},
    {"http://[::ffff:0:1]/", "[::ffff:0:1]", 80, ""},
    {"http://[::1]/", "[::1]", 80, ""},
    {"http://[1::]/", "[1::]", 80, ""},
    {"http://[::ffff:0:0:0]/", "[::ffff:0:0:0]", 80, ""},
    {"http://[64:ff9b::0.0.0.0]/", "[64:ff9b::]", 80, ""},
    {"http://0.0.0.0.example/", "0.0.0.0.example", 80, ""},
    {"http://Share.EXAMPLE:6001/", "share.example", 6001, ""},
    {"http://127.0.0.1:6000@share.example/", "share.example", 80, ""},
    {"http://127.0.0.1:80/", "127.0.0.1", 80, ""},
    {"https://127.0.0.1/", "127.0.0.1", 443, ""},

    // What is no web address, or one the engine would not load for its host or port: no
    // destination read, nothing refused here.
    {"ftp://0.0.0.0/", nullptr, 0, ""},
    {"file:///etc/passwd", nullptr, 0, ""},
    {"data:text/html,<a href=http://0.0.0.0/>", nullptr, 0, ""},
    {"http://0x100000000/", nullptr, 0, ""},
    {"http://256.0.0.0/", nullptr, 0, ""},
    {"http://0.0.0.0.0/", nullptr, 0, ""},
    {"http://0..0/", nullptr, 0, ""},
    {"http://08/", nullptr, 0, ""},
    {"http://[::ffff:0.0.0.00]/", nullptr, 0, ""},
    {"http://[::ffff:0.0.0]/", nullptr, 0, ""},
    {"http://[1:2:3:4:5:6:7:0.0.0.0]/", nullptr, 0, ""},
    {"http://[::0:0:0:0:0:0:0:0]/", nullptr, 0, ""},
    {"http://[::1/", nullptr, 0, ""},
    {"http://0.0.0.0:65536/", nullptr, 0, ""},
    {"http://0.0.0.0:8o/", nullptr, 0, ""},
    {"http:///", nullptr, 0, ""},
    {"http://user@/", nullptr, 0, ""},
    {"not an address", nullptr, 0, ""},
};

TEST(DestinationsTest, EachSpellingIsReadAndRefusedAsTheEngineReadsIt) {
    for (const Spelling& spelling : kSpellings) {
        SCOPED_TRACE(spelling.address);
        const std::optional<engine::WebDestination> destination =
            engine::ReadWebDestination(spelling.address);
        if (!spelling.host) {
            EXPECT_FALSE(destination.has_value()) << destination->host;
        } else if (destination) {
            EXPECT_EQ(destination->host, spelling.host);
            EXPECT_EQ(destination->port, spelling.port);
        } else {
            ADD_FAILURE() << "no destination read";
        }
        EXPECT_EQ(engine::RefusedDestination(spelling.address), spelling.refusal);
    }
}

// The filter of the engine's own requests matches the hosts as the engine spells them: each
// refused address of the table comes out as one of those spellings, each of which is refused.
TEST(DestinationsTest, EachRefusedAddressComesOutAsARefusedHostSpelling) {
    const std::vector<std::string> hosts = engine::RefusedHostSpellings();
    for (const std::string& host : hosts) {
        SCOPED_TRACE(host);
        EXPECT_TRUE(engine::RefusedDestination("http://" + host + ":8080/").starts_with(kAddress));
    }
    for (const Spelling& spelling : kSpellings) {
        if (!spelling.refusal.starts_with(kAddress)) continue;
        SCOPED_TRACE(spelling.address);
        EXPECT_NE(std::find(hosts.begin(), hosts.end(), spelling.host), hosts.end());
    }
}

}  // namespace

// resolve's aria2 client (resolve_cli/aria2_rpc.h) against a real aria2c on 127.0.0.1, on a
// GLib main loop as resolve runs it: one download in one aria2.addUri, several in one
// system.multicall with each answer in its place, the options a direct link needs reaching the
// site, aria2's own refusals, a refused secret, nothing listening, something that is not aria2,
// and an answer that is no GID.
#include "resolve_cli/aria2_rpc.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "aria2_daemon.h"
#include "test_server.h"

namespace {

using resolve_cli::Aria2Download;
using resolve_cli::Aria2Outcome;
using resolve_cli::Aria2Rpc;
using testing_support::Aria2Daemon;
using testing_support::Folder;
using testing_support::FreePort;
using testing_support::IsGid;

// Runs the main loop until `done` or 30 s have passed.
template <typename Done>
void RunUntil(Done done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done() && std::chrono::steady_clock::now() < deadline)
        if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(1000);
}

class Aria2RpcTest : public testing::Test {
  protected:
    static constexpr const char* kSecret = "rpc-s3cret";

    void SetUp() override {
        ASSERT_EQ(access(testing_support::kAria2.c_str(), X_OK), 0)
            << "aria2c is missing: install aria2";
        // A file served only with the referer, user agent and cookie a session gave.
        m_server.Handle("/f/needs-session",
                        [this](const httplib::Request& req, httplib::Response& res) {
                            if (req.get_header_value("Referer") != "http://share.example/page" ||
                                req.get_header_value("User-Agent") != "Agent/1.0 (test)" ||
                                req.get_header_value("Cookie") != "sid=abc; lang=zh") {
                                ++m_refused;
                                res.status = 403;
                                return;
                            }
                            res.set_content("the file", "application/octet-stream");
                        });
        m_server.Resource("/f/plain", "plain file", "application/octet-stream");
        m_aria2.emplace(m_folder.Path(), kSecret);
    }

    std::optional<std::vector<Aria2Outcome>> Add(Aria2Rpc& rpc,
                                                 std::vector<Aria2Download> downloads) {
        std::optional<std::vector<Aria2Outcome>> outcomes;
        bool inside = true;
        rpc.Add(std::move(downloads), [&](std::vector<Aria2Outcome> given) {
            EXPECT_FALSE(inside) << "answered inside the call";
            outcomes = std::move(given);
        });
        inside = false;
        EXPECT_EQ(rpc.Calls(), 1u);
        RunUntil([&] { return outcomes.has_value(); });
        EXPECT_EQ(rpc.Calls(), 0u);
        return outcomes;
    }

    std::optional<std::string> Check(Aria2Rpc& rpc) {
        std::optional<std::string> error;
        rpc.Check([&](const std::string& given) { error = given; });
        RunUntil([&] { return error.has_value(); });
        return error;
    }

    Aria2Download WithSession(const std::string& path) {
        return {m_server.Url(path), "http://share.example/page", "Agent/1.0 (test)",
                "sid=abc; lang=zh"};
    }

    tessvarn_test::TestServer m_server;
    Folder m_folder{"rpc-client"};
    std::optional<Aria2Daemon> m_aria2;
    std::atomic<int> m_refused{0};
};

// One download goes as aria2.addUri, several as one system.multicall; each gets its GID or
// aria2's own refusal in its place, and aria2 fetches each file with the options it was given.
TEST_F(Aria2RpcTest, EachDownloadGetsItsGidOrAria2sRefusalInItsPlace) {
    Aria2Rpc rpc(m_aria2->Endpoint(), kSecret);
    EXPECT_EQ(Check(rpc), "");

    const auto one = Add(rpc, {WithSession("/f/needs-session")});
    ASSERT_TRUE(one);
    ASSERT_EQ(one->size(), 1u);
    EXPECT_TRUE(IsGid((*one)[0].gid)) << (*one)[0].error;

    const auto several = Add(rpc, {{m_server.Url("/f/plain"), {}, {}, {}},
                                   {"http://", {}, {}, {}},
                                   WithSession("/f/needs-session")});
    ASSERT_TRUE(several);
    ASSERT_EQ(several->size(), 3u);
    EXPECT_TRUE(IsGid((*several)[0].gid)) << (*several)[0].error;
    EXPECT_EQ((*several)[1].gid, "");
    EXPECT_EQ((*several)[1].error, "aria2 refused the download: No URI to download.");
    EXPECT_TRUE(IsGid((*several)[2].gid)) << (*several)[2].error;

    const auto refused = Add(rpc, {{"http://", {}, {}, {}}});
    ASSERT_TRUE(refused);
    EXPECT_EQ((*refused)[0].error, "aria2 refused the download: No URI to download.");

    EXPECT_EQ(m_aria2->Completed(3),
              (std::map<std::string, std::string>{{"needs-session", "the file"},
                                                  {"needs-session.1", "the file"},
                                                  {"plain", "plain file"}}));
    EXPECT_EQ(m_refused, 0) << "a download went without its session";
}

// What keeps aria2 from taking downloads, said plainly, for the check and for each download
// of a call alike: the secret refused, nothing listening, something that is not aria2, and an
// answer that is no GID (which could carry anything onto resolve's output).
TEST_F(Aria2RpcTest, WhatKeepsAria2FromTakingDownloadsIsSaidPlainly) {
    m_server.HandlePost("/not-aria2", [](const httplib::Request&, httplib::Response& res) {
        res.status = 404;
        res.set_content("<html>no</html>", "text/html");
    });
    m_server.HandlePost("/odd-aria2", [](const httplib::Request& req, httplib::Response& res) {
        const nlohmann::json call = nlohmann::json::parse(req.body);
        nlohmann::json reply = {{"jsonrpc", "2.0"}, {"id", call["id"]}};
        if (call["method"] == "system.multicall")
            reply["result"] = nlohmann::json::array(
                {nlohmann::json::array({"0123456789abcdef\nextra line"}), 42});
        else
            reply["result"] = call["method"] == "aria2.getVersion"
                                  ? nlohmann::json{{"version", "1"}}
                                  : nlohmann::json("not a gid");
        res.set_content(reply.dump(), "application/json-rpc");
    });
    const std::string nowhere = "http://127.0.0.1:" + std::to_string(FreePort()) + "/jsonrpc";
    const std::string refusedSecret =
        "aria2 at " + m_aria2->Endpoint() +
        " refused the secret (Unauthorized): give its --rpc-secret in ARIA2_RPC_SECRET or a "
        "file named by --aria2-secret-file";
    const struct {
        const char* name;
        std::string endpoint;
        std::string secret;
        std::string check;     // what Check says
        std::string download;  // what each download of a multicall is told
    } cases[] = {
        {"a wrong secret", m_aria2->Endpoint(), "wrong", refusedSecret, refusedSecret},
        {"no secret", m_aria2->Endpoint(), "", refusedSecret, refusedSecret},
        {"nothing listening", nowhere, kSecret,
         "cannot reach aria2 at " + nowhere +
             ": Could not connect to 127.0.0.1: Connection refused",
         "cannot reach aria2 at " + nowhere +
             ": Could not connect to 127.0.0.1: Connection refused"},
        {"not aria2", m_server.Url("/not-aria2"), kSecret,
         "aria2 at " + m_server.Url("/not-aria2") + " gave no JSON-RPC answer (HTTP 404 Not Found)",
         "aria2 at " + m_server.Url("/not-aria2") +
             " gave no JSON-RPC answer (HTTP 404 Not Found)"},
        {"an answer that is no GID", m_server.Url("/odd-aria2"), kSecret, "",
         "aria2 at " + m_server.Url("/odd-aria2") + " answered with no GID"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Aria2Rpc rpc(c.endpoint, c.secret);
        EXPECT_EQ(Check(rpc), c.check);
        const auto outcomes = Add(rpc, {WithSession("/f/needs-session"), WithSession("/f/plain")});
        ASSERT_TRUE(outcomes);
        ASSERT_EQ(outcomes->size(), 2u);
        for (const Aria2Outcome& outcome : *outcomes) {
            EXPECT_EQ(outcome.gid, "");
            EXPECT_EQ(outcome.error, c.download);
            EXPECT_EQ(outcome.error.find(kSecret), std::string::npos);
        }
        const auto single = Add(rpc, {WithSession("/f/plain")});
        ASSERT_TRUE(single);
        EXPECT_EQ((*single)[0].gid, "");
        EXPECT_EQ((*single)[0].error, c.download);
    }
}

// Only http and https addresses with a host name an aria2.
TEST(Aria2RpcEndpoint, OnlyHttpAndHttpsAddressesWithAHost) {
    const struct {
        const char* endpoint;
        std::string problem;
    } cases[] = {
        {"http://127.0.0.1:6800/jsonrpc", ""},
        {"https://aria2.example:443/jsonrpc", ""},
        {"HTTP://127.0.0.1/jsonrpc", ""},
        {"ftp://127.0.0.1/jsonrpc", "aria2's address must be an http or https address, not ftp:"},
        {"ws://127.0.0.1:6800/jsonrpc",
         "aria2's address must be an http or https address, not ws:"},
        {"http:///jsonrpc", "aria2's address names no host"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.endpoint);
        EXPECT_EQ(Aria2Rpc::CheckEndpoint(c.endpoint), c.problem);
    }
    for (const char* endpoint : {"not an address", "127.0.0.1:6800"}) {
        SCOPED_TRACE(endpoint);
        EXPECT_NE(Aria2Rpc::CheckEndpoint(endpoint).find("is not an address"), std::string::npos);
    }
}

}  // namespace

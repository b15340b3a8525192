// resolve's aria2 client (resolve_cli/aria2_rpc.h) against a real aria2c on 127.0.0.1, on a
// GLib main loop as resolve runs it: one download in one aria2.addUri, several in one
// system.multicall with each answer in its place, the options a direct link needs reaching the
// site, aria2's own refusals, a refused secret, nothing listening, something that is not aria2,
// and an answer that is no GID. Against a hostile stand-in of aria2's on 127.0.0.1: an answer
// trickled a byte at a time, redirects, answers that are not to the call, answers too large,
// and words that could break a line.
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
#include "hostile_aria2.h"
#include "sanitizer.h"
#include "test_server.h"

namespace {

using resolve_cli::Aria2Download;
using resolve_cli::Aria2Outcome;
using resolve_cli::Aria2Rpc;
using testing_support::Aria2Daemon;
using testing_support::Folder;
using testing_support::FreePort;
using testing_support::HostileAria2;
using testing_support::HostileCall;
using testing_support::IsGid;
using namespace std::chrono_literals;

// Runs the main loop until `done` or `bound` has passed.
template <typename Done>
void RunUntil(Done done, std::chrono::seconds bound = 30s) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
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
                                                 std::vector<Aria2Download> downloads,
                                                 std::chrono::seconds bound = 30s) {
        std::optional<std::vector<Aria2Outcome>> outcomes;
        bool inside = true;
        rpc.Add(std::move(downloads), [&](std::vector<Aria2Outcome> given) {
            EXPECT_FALSE(inside) << "answered inside the call";
            outcomes = std::move(given);
        });
        inside = false;
        EXPECT_EQ(rpc.Calls(), 1u);
        RunUntil([&] { return outcomes.has_value(); }, bound);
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

// Sends `atOnce`, then `trickled` a byte every 5 s, then spaces at that pace, until the client
// goes: an aria2 that never stops answering and never ends its answer. Each read brings a
// byte long before any timeout of a read would come.
HostileAria2::Script Trickle(std::string atOnce, std::string trickled) {
    return [atOnce, trickled](HostileCall& call) {
        if (!call.Send(atOnce)) return;
        for (std::size_t i = 0;; ++i) {
            const char byte = i < trickled.size() ? trickled[i] : ' ';
            if (!call.Pause(5s) || !call.Send(std::string_view(&byte, 1))) return;
        }
    };
}

// A call to an aria2 that trickles its answer fails at its whole deadline, whether the
// trickle is in the answer's head or its body, and says that aria2 did not answer in time.
TEST_F(Aria2RpcTest, AnAnswerTrickledAByteAtATimeFailsAtTheCallsDeadline) {
    HostileAria2 head(Trickle("", "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nX-Pad: "));
    HostileAria2 body(Trickle(
        "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 100000\r\n\r\n",
        "{\"jsonrpc\":\"2.0\",\"id\":\"1\",\"result\":"));
    Aria2Rpc checked(head.Endpoint(), kSecret), added(body.Endpoint(), kSecret);
    const auto start = std::chrono::steady_clock::now();
    std::optional<std::string> check;
    std::optional<std::vector<Aria2Outcome>> outcomes;
    std::optional<std::chrono::steady_clock::duration> checkTook, addTook;
    checked.Check([&](const std::string& error) {
        check = error;
        checkTook = std::chrono::steady_clock::now() - start;
    });
    added.Add({WithSession("/f/plain"), WithSession("/f/needs-session")},
              [&](std::vector<Aria2Outcome> given) {
                  outcomes = std::move(given);
                  addTook = std::chrono::steady_clock::now() - start;
              });
    // Only a hang goes past this, however busy the machine.
    RunUntil([&] { return check && outcomes; }, Aria2Rpc::kCallDeadline + 90s);
    const auto late = [](const std::string& endpoint) {
        return "aria2 at " + endpoint + " did not answer in time: no whole answer within 60 s";
    };
    ASSERT_TRUE(check) << "the check still waits";
    EXPECT_EQ(*check, late(head.Endpoint()));
    ASSERT_TRUE(outcomes) << "the downloads still wait";
    ASSERT_EQ(outcomes->size(), 2u);
    for (const Aria2Outcome& outcome : *outcomes) {
        EXPECT_EQ(outcome.gid, "");
        EXPECT_EQ(outcome.error, late(body.Endpoint()));
    }
    // Not given up before the deadline either: aria2 may be slow.
    EXPECT_GE(*checkTook, Aria2Rpc::kCallDeadline);
    EXPECT_GE(*addTook, Aria2Rpc::kCallDeadline);
    EXPECT_EQ(checked.Calls() + added.Calls(), 0u);
}

// A GID comes only from a JSON-RPC 2.0 answer to the call itself, with HTTP 200; a redirect is
// never followed (whatever it leads to never hears of the call, nor of the secret), and any
// other answer is an error in every download's place, never a made-up GID.
TEST_F(Aria2RpcTest, OnlyAJsonRpcAnswerToTheCallItselfGivesAGid) {
    // Where the redirects lead: something that answers every call with a GID.
    auto elsewhere = [](const httplib::Request& req, httplib::Response& res) {
        const nlohmann::json call = nlohmann::json::parse(req.body, nullptr, false);
        nlohmann::json reply = {{"jsonrpc", "2.0"}, {"id", "1"}, {"result", "0123456789abcdef"}};
        if (call.is_object()) {
            reply["id"] = call["id"];
            if (call["method"] == "aria2.getVersion") reply["result"] = {{"version", "1.37.0"}};
            if (call["method"] == "system.multicall")
                reply["result"] =
                    nlohmann::json::array({nlohmann::json::array({"0123456789abcdef"}),
                                           nlohmann::json::array({"0123456789abcdee"})});
        }
        res.set_content(reply.dump(), "application/json-rpc");
    };
    m_server.Handle("/elsewhere", elsewhere);
    m_server.HandlePost("/elsewhere", elsewhere);
    const std::string target = m_server.Url("/elsewhere");

    using Json = nlohmann::json;
    const std::string gid = "0123456789abcdef";
    // An answer to aria2.getVersion as aria2 gives it, and `forDownloads` to the downloads.
    auto downloadsOnly = [](std::function<void(HostileCall&)> forDownloads) {
        return [forDownloads](HostileCall& call) {
            if (call.Method() == "aria2.getVersion")
                call.Reply({{"version", "1.37.0"}, {"enabledFeatures", Json::array()}});
            else
                forDownloads(call);
        };
    };
    // A JSON-RPC answer to the call, changed by `change`.
    auto changed = [](std::function<void(const HostileCall&, Json&)> change) {
        return [change](HostileCall& call) {
            Json reply = {{"jsonrpc", "2.0"}, {"id", call.request["id"]}};
            if (call.Method() == "aria2.getVersion")
                reply["result"] = {{"version", "1.37.0"}};
            else if (call.Method() == "system.multicall")
                reply["result"] = Json::array(
                    {Json::array({"0123456789abcdef"}), Json::array({"0123456789abcdee"})});
            else
                reply["result"] = "0123456789abcdef";
            change(call, reply);
            call.Answer("200 OK", reply.dump(), "Content-Type: application/json-rpc\r\n");
        };
    };
    struct Case {
        std::string name;
        HostileAria2::Script script;
        std::string check;   // what Check says, "" when it passes
        std::string multi;   // what each download of a multicall of two is told, "": its GID
        std::string single;  // what a download alone is told, "" when it gets the GID
    };
    std::vector<Case> cases;
    for (const char* status : {"301 Moved Permanently", "302 Found", "303 See Other",
                               "307 Temporary Redirect", "308 Permanent Redirect"}) {
        cases.push_back({std::string("a redirect, HTTP ") + status,
                         [status, target](HostileCall& call) {
                             call.Answer(status, "", "Location: " + target + "\r\n");
                         },
                         std::string("answered with a redirect (HTTP ") + status + ") to " +
                             target + ", which is not followed",
                         {},
                         {}});
        cases.back().multi = cases.back().single = cases.back().check;
    }
    cases.push_back({"a redirect that leads nowhere",
                     [](HostileCall& call) { call.Answer("302 Found", ""); },
                     "answered with a redirect (HTTP 302 Found), which is not followed",
                     {},
                     {}});
    cases.back().multi = cases.back().single = cases.back().check;
    const std::string noAnswer = "gave no JSON-RPC answer (HTTP 200 OK)";
    const struct {
        const char* name;
        std::function<void(const HostileCall&, Json&)> change;
    } notOurs[] = {
        {"another call's id", [](const HostileCall&, Json& reply) { reply["id"] = "999"; }},
        {"the id as a number",
         [](const HostileCall& call, Json& reply) {
             reply["id"] = std::stoi(call.request["id"].get<std::string>());
         }},
        {"no id", [](const HostileCall&, Json& reply) { reply.erase("id"); }},
        {"no jsonrpc member", [](const HostileCall&, Json& reply) { reply.erase("jsonrpc"); }},
        {"JSON-RPC 1.0", [](const HostileCall&, Json& reply) { reply["jsonrpc"] = "1.0"; }},
        {"a result and an error",
         [](const HostileCall&, Json& reply) {
             reply["error"] = {{"code", 1}, {"message", "both"}};
         }},
        {"a batch of answers",
         [](const HostileCall&, Json& reply) { reply = Json::array({reply}); }},
        {"an error with no message",
         [](const HostileCall&, Json& reply) {
             reply.erase("result");
             reply["error"] = {{"code", 1}};
         }},
    };
    for (const auto& c : notOurs)
        cases.push_back({c.name, changed(c.change), noAnswer, noAnswer, noAnswer});
    cases.push_back({"a result with HTTP 500",
                     [](HostileCall& call) {
                         const Json reply = {
                             {"jsonrpc", "2.0"}, {"id", call.request["id"]}, {"result", "x"}};
                         call.Answer("500 Internal Server Error", reply.dump());
                     },
                     "gave no JSON-RPC answer (HTTP 500 Internal Server Error)",
                     "gave no JSON-RPC answer (HTTP 500 Internal Server Error)",
                     "gave no JSON-RPC answer (HTTP 500 Internal Server Error)"});
    cases.push_back({"a version that is no object",
                     changed([](const HostileCall& call, Json& reply) {
                         if (call.Method() == "aria2.getVersion") reply["result"] = "1.37.0";
                     }),
                     noAnswer, "", ""});
    const std::string noGid = "answered with no GID";
    const struct {
        const char* name;
        Json multi, single;
    } noGids[] = {
        {"GIDs of 15 and 17 digits",
         Json::array({Json::array({"0123456789abcde"}), Json::array({"0123456789abcdef0"})}),
         "0123456789abcde"},
        {"GIDs of other characters",
         Json::array({Json::array({"0123456789abcdeg"}), Json::array({"0123456789abcd\n"})}),
         "0123456789abcd ef"},
        {"GIDs out of their arrays", Json::array({gid, gid}), Json::array({gid})},
        {"an answer too many",
         Json::array({Json::array({gid}), Json::array({gid}), Json::array({gid})}), 123},
        {"an answer too few", Json::array({Json::array({gid})}), Json::object({{"gid", gid}})},
    };
    for (const auto& c : noGids)
        cases.push_back({c.name, downloadsOnly([c](HostileCall& call) {
                             call.Reply(call.Method() == "system.multicall" ? c.multi : c.single);
                         }),
                         "", noGid, noGid});

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HostileAria2 hostile(c.script);
        const std::string said = "aria2 at " + hostile.Endpoint() + " ";
        Aria2Rpc rpc(hostile.Endpoint(), kSecret);
        EXPECT_EQ(Check(rpc), c.check.empty() ? "" : said + c.check);
        const auto outcomes = Add(rpc, {WithSession("/f/plain"), WithSession("/f/needs-session")});
        ASSERT_TRUE(outcomes);
        ASSERT_EQ(outcomes->size(), 2u);
        for (const Aria2Outcome& outcome : *outcomes) {
            EXPECT_EQ(outcome.gid.empty(), !c.multi.empty());
            EXPECT_EQ(outcome.error, c.multi.empty() ? "" : said + c.multi);
        }
        const auto single = Add(rpc, {WithSession("/f/plain")});
        ASSERT_TRUE(single);
        if (c.single.empty()) {
            EXPECT_EQ((*single)[0].gid, gid);
            EXPECT_EQ((*single)[0].error, "");
        } else {
            EXPECT_EQ((*single)[0].gid, "");
            EXPECT_EQ((*single)[0].error, said + c.single);
        }
    }
    EXPECT_EQ(m_server.Hits("/elsewhere"), 0) << "a redirect was followed";
}

// An answer is read up to 1 MiB: one just that large is taken, a larger one fails its call,
// whether its length is given or it runs to the connection's end, and no more of it is read
// than the connection holds on its way.
TEST_F(Aria2RpcTest, AnAnswerIsReadUpTo1MiBAndNoFurther) {
    constexpr std::size_t kHuge = 100'000'000;
    // A JSON-RPC answer of aria2's version, padded with spaces to `size` bytes.
    auto padded = [](const HostileCall& call, std::size_t size) {
        const nlohmann::json version = {{"version", "1.37.0"}};
        std::string reply = nlohmann::json{
            {"jsonrpc", "2.0"},
            {"id", call.request["id"]},
            {"result", version}}.dump();
        reply.insert(1, size - reply.size(), ' ');
        return reply;
    };
    auto endless = [](HostileCall& call, std::string head) {
        if (!call.Send(head + "\r\n{\"jsonrpc\":\"2.0\",\"result\":\"")) return;
        const std::string block(64 << 10, 'a');
        for (std::size_t sent = 0; sent < kHuge && call.Send(block); sent += block.size()) {
        }
    };
    const struct {
        const char* name;
        HostileAria2::Script script;
        bool taken;
    } cases[] = {
        {"1 MiB with its length",
         [&](HostileCall& call) {
             call.Answer("200 OK", call.Method() == "aria2.getVersion"
                                       ? padded(call, Aria2Rpc::kMaxAnswerBytes)
                                       : "");
         },
         true},
        {"a byte more, with its length",
         [&](HostileCall& call) {
             call.Answer("200 OK", padded(call, Aria2Rpc::kMaxAnswerBytes + 1));
         },
         false},
        {"a byte more, to the end of the connection",
         [&](HostileCall& call) {
             call.Send("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" +
                       padded(call, Aria2Rpc::kMaxAnswerBytes + 1));
         },
         false},
        {"100 MB with its length",
         [&](HostileCall& call) {
             endless(call, "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(kHuge) + "\r\n");
         },
         false},
        {"100 MB to the end of the connection",
         [&](HostileCall& call) { endless(call, "HTTP/1.1 200 OK\r\nConnection: close\r\n"); },
         false},
        {"100 MB in chunks",
         [&](HostileCall& call) {
             if (!call.Send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n")) return;
             const std::string chunk = "10000\r\n" + std::string(0x10000, ' ') + "\r\n";
             for (std::size_t sent = 0; sent < kHuge && call.Send(chunk); sent += chunk.size()) {
             }
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HostileAria2 hostile(c.script);
        Aria2Rpc rpc(hostile.Endpoint(), kSecret);
        const std::optional<std::string> check = Check(rpc);
        ASSERT_TRUE(check);
        if (c.taken) {
            EXPECT_EQ(*check, "");
            continue;
        }
        EXPECT_EQ(*check, "aria2 at " + hostile.Endpoint() +
                              " answered with more than 1 MiB, far more than aria2 ever answers; "
                              "the rest was not read");
        // What the kernel's buffers of a connection on 127.0.0.1 hold is a few MiB; all of
        // 100 MB is sent only to a client that reads it.
        EXPECT_LT(hostile.Sent(), std::size_t{32} << 20);
    }
}

// aria2's own words in a message (its error's message, its HTTP reason phrase, where its
// redirect leads) come on one line in valid UTF-8: each control character, line or
// paragraph separator and bidirectional override a space, each byte that is not UTF-8 U+FFFD,
// and a long text cut to 200 characters, the last an ellipsis.
TEST_F(Aria2RpcTest, Aria2sWordsAreShownShortOnOneLineInValidUtf8) {
    std::string long1000;
    for (int i = 0; i < 1000; ++i) long1000 += "é";
    std::string cut;
    for (int i = 0; i < 199; ++i) cut += "é";
    cut += "…";
    const std::string breaking = "No\r\nURI\u0085to\u2028down\u202eload\x1b[2J\x7f\x01.\t!";
    const std::string broken = "No  URI to down load [2J  . !";
    // aria2's error for every call, with `message`.
    auto refusing = [](std::string message) {
        return
            [message](HostileCall& call) { call.Reply({{"code", 1}, {"message", message}}, true); };
    };
    const struct {
        const char* name;
        HostileAria2::Script script;
        std::string check;     // after "aria2 at ENDPOINT "
        std::string download;  // what a download is told
    } cases[] = {
        {"an error's message with control characters", refusing(breaking), "refused: " + broken,
         "aria2 refused the download: " + broken},
        {"an error's message of 1000 characters", refusing(long1000), "refused: " + cut,
         "aria2 refused the download: " + cut},
        {"a reason phrase with bytes that are not UTF-8 and an escape",
         [](HostileCall& call) {
             call.Send(
                 "HTTP/1.1 500 Internal\x85"
                 "Error\xff\x1b[2J\r\nContent-Length: 0\r\n"
                 "Connection: close\r\n\r\n");
         },
         "gave no JSON-RPC answer (HTTP 500 Internal\uFFFDError\uFFFD [2J)", ""},
        {"a reason phrase with a carriage return",
         [](HostileCall& call) {
             call.Send("HTTP/1.1 500 Bad\rNews\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
         },
         "gave no JSON-RPC answer (HTTP 500 Bad News)", ""},
        {"a reason phrase of 1000 characters",
         [&](HostileCall& call) { call.Answer("500 " + long1000, ""); },
         "gave no JSON-RPC answer (HTTP 500 " + cut + ")", ""},
        {"a redirect to an address with control characters",
         [](HostileCall& call) {
             call.Answer("302 Found", "", "Location: http://x.example/\x85\x1b[2J\x7f/\r\n");
         },
         "answered with a redirect (HTTP 302 Found) to http://x.example/\uFFFD [2J /, which is "
         "not followed",
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HostileAria2 hostile(c.script);
        Aria2Rpc rpc(hostile.Endpoint(), kSecret);
        const std::string said = "aria2 at " + hostile.Endpoint() + " ";
        const std::optional<std::string> check = Check(rpc);
        ASSERT_TRUE(check);
        EXPECT_EQ(*check, said + c.check);
        const auto outcomes = Add(rpc, {WithSession("/f/plain")});
        ASSERT_TRUE(outcomes);
        EXPECT_EQ((*outcomes)[0].error, c.download.empty() ? said + c.check : c.download);
        for (const std::string& message : {*check, (*outcomes)[0].error}) {
            EXPECT_TRUE(
                g_utf8_validate(message.data(), static_cast<gssize>(message.size()), nullptr));
            for (const gchar* at = message.c_str(); *at; at = g_utf8_next_char(at))
                EXPECT_NE(g_unichar_type(g_utf8_get_char(at)), G_UNICODE_CONTROL) << message;
        }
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

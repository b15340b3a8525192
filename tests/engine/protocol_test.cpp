// The engine's protocol as both ends read and write it: each message's line (the fields and
// names the wire has), read back as the same message; the lines it refuses, each with its
// reason, whatever their length; and what a hello tells its program, a version that is not
// this program's among it.
#include "engine/protocol/protocol.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "engine/protocol/codec.h"

namespace {

namespace protocol = engine::protocol;
namespace ops = protocol::ops;
namespace events = protocol::events;
using protocol::Refused;
using Reason = protocol::Refused::Reason;
using Json = nlohmann::json;

const std::string kThisVersion = std::to_string(protocol::kVersion);

template <typename Message>
struct WireCase {
    const char* name;
    Message message;
    // Its line as the wire has it (the order of the fields plays no part).
    std::string line;
};

// Encode writes `line` (as JSON, the same object), and decoding it, or the line Encode wrote,
// gives the message back.
template <typename Message, typename Decode>
void ExpectWire(const std::vector<WireCase<Message>>& cases, Decode decode) {
    for (const WireCase<Message>& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string encoded = protocol::Encode(c.message);
        EXPECT_EQ(Json::parse(encoded), Json::parse(c.line)) << encoded;
        EXPECT_EQ(encoded.find('\n'), std::string::npos) << encoded;
        for (const std::string& line : {encoded, c.line}) {
            const protocol::Decoded<Message> decoded = decode(line);
            ASSERT_TRUE(std::holds_alternative<Message>(decoded))
                << line << ": " << std::get<Refused>(decoded).why;
            EXPECT_TRUE(std::get<Message>(decoded) == c.message) << line;
        }
    }
}

TEST(ProtocolTest, EachOpGoesAsItsLineAndComesBackTheSame) {
    ExpectWire<protocol::Op>(
        {
            {"open", ops::Open{7, 1024, 768},
             R"({"op":"open","view":7,"width":1024,"height":768})"},
            {"open at no size", ops::Open{1, 0, -1},
             R"({"op":"open","view":1,"width":0,"height":-1})"},
            {"prepare", ops::Prepare{3}, R"({"op":"prepare","view":3})"},
            {"navigate", ops::Navigate{2, "http://127.0.0.1/s/1", ""},
             R"({"op":"navigate","view":2,"address":"http://127.0.0.1/s/1"})"},
            {"navigate with a share code",
             ops::Navigate{2, "http://localhost/分享?a=\"1\"", "ab 12"},
             R"({"op":"navigate","view":2,"address":"http://localhost/分享?a=\"1\"","code":"ab 12"})"},
            {"links by address",
             ops::Links{1, 18446744073709551615u, protocol::LinkTest::kHrefContains, "/f/"},
             R"({"op":"links","view":1,"request":18446744073709551615,"test":"href","value":"/f/"})"},
            {"links by text", ops::Links{1, 0, protocol::LinkTest::kTextEquals, "下载"},
             R"({"op":"links","view":1,"request":0,"test":"text","value":"下载"})"},
            {"endPage", ops::EndPage{4}, R"({"op":"endPage","view":4})"},
            {"park", ops::Park{5}, R"({"op":"park","view":5})"},
            {"close", ops::Close{6}, R"({"op":"close","view":6})"},
            {"ping", ops::Ping{42}, R"({"op":"ping","n":42})"},
            {"session", ops::Session{8, 9, "http://127.0.0.1/f/a.zip"},
             R"({"op":"session","view":8,"request":9,"address":"http://127.0.0.1/f/a.zip"})"},
        },
        protocol::DecodeOp);
}

TEST(ProtocolTest, EachEventGoesAsItsLineAndComesBackTheSame) {
    using protocol::ProblemKind;
    ExpectWire<protocol::Event>(
        {
            {"hello, ready", events::Hello{},
             R"({"ev":"hello","version":)" + kThisVersion + R"(,"problem":"","kind":""})"},
            {"hello, no module",
             events::Hello{protocol::kVersion, "no module", ProblemKind::kModule},
             R"({"ev":"hello","version":)" + kThisVersion +
                 R"(,"problem":"no module","kind":"module"})"},
            {"hello, no sandbox",
             events::Hello{protocol::kVersion, "no sandbox", ProblemKind::kSandbox},
             R"({"ev":"hello","version":)" + kThisVersion +
                 R"(,"problem":"no sandbox","kind":"sandbox"})"},
            {"hello, no display", events::Hello{protocol::kVersion, ":5", ProblemKind::kDisplay},
             R"({"ev":"hello","version":)" + kThisVersion + R"(,"problem":":5","kind":"display"})"},
            {"hello, no Xvfb", events::Hello{protocol::kVersion, "no Xvfb", ProblemKind::kNoXvfb},
             R"({"ev":"hello","version":)" + kThisVersion +
                 R"(,"problem":"no Xvfb","kind":"xvfb"})"},
            {"hello from before versions", events::Hello{std::nullopt, "", ProblemKind::kNone},
             R"({"ev":"hello","problem":"","kind":""})"},
            {"committed", events::Committed{1}, R"({"ev":"committed","view":1})"},
            {"complete", events::Complete{2}, R"({"ev":"complete","view":2})"},
            {"pageEnded", events::PageEnded{3}, R"({"ev":"pageEnded","view":3})"},
            {"failed", events::Failed{4, "said \"no\"\n\ttwice\x01"},
             R"({"ev":"failed","view":4,"error":"said \"no\"\n\ttwice\u0001"})"},
            {"links", events::Links{5, 6, true, {{"下载", "http://127.0.0.1/f/a"}, {"", ""}}},
             R"({"ev":"links","view":5,"request":6,"ok":true,"links":["下载","http://127.0.0.1/f/a","",""]})"},
            {"links unreadable", events::Links{5, 7, false, {}},
             R"({"ev":"links","view":5,"request":7,"ok":false,"links":[]})"},
            {"responsive", events::Responsive{8, false},
             R"({"ev":"responsive","view":8,"value":false})"},
            {"session", events::Session{9, 10, "http://127.0.0.1/s/1", "UA", "a=1", false, false},
             R"({"ev":"session","view":9,"request":10,"document":"http://127.0.0.1/s/1","userAgent":"UA","cookie":"a=1"})"},
            {"session with values too long", events::Session{9, 11, "", "UA", "", true, true},
             R"({"ev":"session","view":9,"request":11,"document":"","userAgent":"UA","cookie":"","tooLong":["document","cookie"]})"},
            {"session with a cookie too long",
             events::Session{9, 12, "http://127.0.0.1/", "UA", "", false, true},
             R"({"ev":"session","view":9,"request":12,"document":"http://127.0.0.1/","userAgent":"UA","cookie":"","tooLong":["cookie"]})"},
            {"fatal", events::Fatal{"it had too much to say", protocol::EndKind::kNone, ""},
             R"({"ev":"fatal","error":"it had too much to say","kind":""})"},
            {"fatal, display lost",
             events::Fatal{"its display :7 went away", protocol::EndKind::kDisplayLost, ":7"},
             R"({"ev":"fatal","error":"its display :7 went away","kind":"display","display":":7"})"},
            {"fatal, descriptors",
             events::Fatal{"its file descriptors ran out", protocol::EndKind::kDescriptors, ""},
             R"({"ev":"fatal","error":"its file descriptors ran out","kind":"descriptors"})"},
            {"pong", events::Pong{42}, R"({"ev":"pong","n":42})"},
        },
        protocol::DecodeEvent);
}

TEST(ProtocolTest, LinesThatAreNoMessageAreRefusedWithTheirReason) {
    const struct {
        const char* name;
        bool op;  // read as an op, else as an event
        std::string line;
        Reason reason;
        const char* why;  // a part of the reason's words
    } cases[] = {
        {"not JSON", true, R"({"op":"open","view":1)", Reason::kNotJson, "not JSON"},
        {"an empty line", false, "", Reason::kNotJson, "not JSON"},
        {"an array", true, R"(["op","close"])", Reason::kNotObject, "not a JSON object"},
        {"a text", false, R"("hello")", Reason::kNotObject, "not a JSON object"},
        {"unknown op", true, R"({"op":"fly","view":1})", Reason::kUnknown, R"(unknown op "fly")"},
        {"unknown event", false, R"({"ev":"exploded"})", Reason::kUnknown,
         R"(unknown event "exploded")"},
        {"an op read as an event", false, R"({"op":"close","view":1})", Reason::kMissing,
         R"(names no event (its "ev" is missing))"},
        {"an op's name that is no text", true, R"({"op":5,"view":1})", Reason::kWrongType,
         R"("op" is not a text)"},
        {"a missing field", true, R"({"op":"open","view":1,"width":10})", Reason::kMissing,
         R"(op "open": its "height" is missing)"},
        {"a missing view", false, R"({"ev":"committed"})", Reason::kMissing,
         R"(event "committed": its "view" is missing)"},
        {"a view as a text", true, R"({"op":"navigate","view":"1","address":"x"})",
         Reason::kWrongType, R"(op "navigate": its "view" is not a number)"},
        {"an address as a number", true, R"({"op":"navigate","view":1,"address":5})",
         Reason::kWrongType, R"("address" is not a text)"},
        {"a share code as a list", true, R"({"op":"navigate","view":1,"address":"x","code":[]})",
         Reason::kWrongType, R"("code" is not a text)"},
        {"a boolean as a text", false, R"({"ev":"responsive","view":1,"value":"yes"})",
         Reason::kWrongType, R"("value" is not true or false)"},
        {"a boolean as a number", false, R"({"ev":"links","view":1,"request":1,"ok":1,"links":[]})",
         Reason::kWrongType, R"("ok" is not true or false)"},
        {"a view of null", true, R"({"op":"close","view":null})", Reason::kWrongType,
         R"("view" is not a number)"},
        {"a negative view", true, R"({"op":"close","view":-1})", Reason::kOutOfRange,
         R"(op "close": its "view" is negative)"},
        {"a fractional view", false, R"({"ev":"complete","view":1.5})", Reason::kOutOfRange,
         R"("view" is not a whole number)"},
        {"a view past 64 bits", true, R"({"op":"close","view":18446744073709551616})",
         Reason::kOutOfRange, R"("view" is out of range)"},
        {"a negative request", false,
         R"({"ev":"links","view":1,"request":-2,"ok":true,"links":[]})", Reason::kOutOfRange,
         R"("request" is negative)"},
        {"a width past an int", true, R"({"op":"open","view":1,"width":2147483648,"height":1})",
         Reason::kOutOfRange, R"("width" is out of range)"},
        {"a height below an int", true, R"({"op":"open","view":1,"width":1,"height":-2147483649})",
         Reason::kOutOfRange, R"("height" is out of range)"},
        {"a byte that begins no UTF-8", true,
         "{\"op\":\"navigate\",\"view\":1,\"address\":\"a\xff\"}", Reason::kInvalidUtf8,
         "invalid UTF-8 at byte 38"},
        {"a surrogate in UTF-8", false, "{\"ev\":\"failed\",\"view\":1,\"error\":\"\xed\xa0\x80\"}",
         Reason::kInvalidUtf8, "invalid UTF-8 at byte 33"},
        {"an overlong form", false, "{\"ev\":\"failed\",\"view\":1,\"error\":\"\xc0\xaf\"}",
         Reason::kInvalidUtf8, "invalid UTF-8"},
        {"UTF-8 cut short", true,
         "{\"op\":\"links\",\"view\":1,\"request\":1,\"test\":\"text\",\"value\":\"\xe4\xb8",
         Reason::kInvalidUtf8, "invalid UTF-8"},
        {"an unknown kind", false,
         R"({"ev":"hello","version":)" + kThisVersion + R"(,"problem":"x","kind":"moon"})",
         Reason::kUnknown, R"(event "hello": its "kind" "moon" is none this program knows)"},
        {"an unknown end", false, R"({"ev":"fatal","error":"x","kind":"boredom"})",
         Reason::kUnknown, R"("kind" "boredom")"},
        {"an unknown test", true,
         R"({"op":"links","view":1,"request":1,"test":"regex","value":"."})", Reason::kUnknown,
         R"("test" "regex")"},
        {"a version as a text", false, R"({"ev":"hello","version":"1","problem":"","kind":""})",
         Reason::kWrongType, R"("version" is not a number)"},
        {"a negative version", false, R"({"ev":"hello","version":-1,"problem":"","kind":""})",
         Reason::kOutOfRange, R"("version" is negative)"},
        {"links not a list", false, R"({"ev":"links","view":1,"request":1,"ok":true,"links":"a"})",
         Reason::kWrongType, R"("links" is not a list)"},
        {"a link without its address", false,
         R"({"ev":"links","view":1,"request":1,"ok":true,"links":["a","b","c"]})",
         Reason::kWrongType, R"("links" is not a list of texts and addresses)"},
        {"a link's address as a number", false,
         R"({"ev":"links","view":1,"request":1,"ok":true,"links":["a",5]})", Reason::kWrongType,
         R"("links" holds a value that is not a text)"},
        {"values too long as a text", false,
         R"({"ev":"session","view":1,"request":1,"document":"","userAgent":"","cookie":"","tooLong":"cookie"})",
         Reason::kWrongType, R"("tooLong" is not a list)"},
        {"values too long as numbers", false,
         R"({"ev":"session","view":1,"request":1,"document":"","userAgent":"","cookie":"","tooLong":[1]})",
         Reason::kWrongType, R"("tooLong" holds no text)"},
        {"a display as a number", false,
         R"({"ev":"fatal","error":"x","kind":"display","display":7})", Reason::kWrongType,
         R"("display" is not a text)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<Refused> refused = [&]() -> std::optional<Refused> {
            if (c.op) {
                const auto decoded = protocol::DecodeOp(c.line);
                if (const auto* refusal = std::get_if<Refused>(&decoded)) return *refusal;
            } else {
                const auto decoded = protocol::DecodeEvent(c.line);
                if (const auto* refusal = std::get_if<Refused>(&decoded)) return *refusal;
            }
            return std::nullopt;
        }();
        ASSERT_TRUE(refused) << c.line;
        EXPECT_EQ(refused->reason, c.reason) << refused->why;
        EXPECT_NE(refused->why.find(c.why), std::string::npos) << refused->why;
        // What is not even JSON (a write cut short leaves such a line) is told apart.
        EXPECT_EQ(refused->Unreadable(),
                  c.reason == Reason::kNotJson || c.reason == Reason::kInvalidUtf8)
            << refused->why;
    }
}

// The reason shows of a line's own bytes only a short part, in ASCII, whatever the line holds.
TEST(ProtocolTest, AReasonQuotesShortlyWhatTheLineHeld) {
    const std::string name = "\x1b[2J" + std::string(5000, 'x') + "名";
    const auto decoded = protocol::DecodeEvent(Json{{"ev", name}}.dump());
    ASSERT_TRUE(std::holds_alternative<Refused>(decoded));
    const std::string& why = std::get<Refused>(decoded).why;
    EXPECT_EQ(std::get<Refused>(decoded).reason, Reason::kUnknown);
    EXPECT_LT(why.size(), 100u) << why;
    EXPECT_NE(why.find(R"(unknown event "\u001b[2Jxxx)"), std::string::npos) << why;
    for (char c : why) EXPECT_TRUE(c >= 0x20 && c < 0x7f) << why;
}

// The channel hands over no line longer than kMaxLineBytes, but the decoders do not count on
// it: a line of any length or depth is refused, and nothing breaks.
TEST(ProtocolTest, HugeAndDeepLinesAreRefusedWithoutHarm) {
    const std::size_t kTenMegabytes = std::size_t{10} << 20;
    const std::string half(protocol::kMaxLineBytes / 2, '[');
    const struct {
        const char* name;
        std::string line;
        Reason reason;
    } cases[] = {
        {"10 MB of one byte", std::string(kTenMegabytes, 'a'), Reason::kTooLong},
        {"an op of 10 MB",
         R"({"op":"navigate","view":1,"address":")" + std::string(kTenMegabytes, 'a') + R"("})",
         Reason::kTooLong},
        {"an op one byte longer than a line",
         R"({"op":"navigate","view":1,"address":")" +
             std::string(protocol::kMaxLineBytes - 38, 'a') + R"("})",
         Reason::kTooLong},
        {"a list nested as deep as a line takes",
         half + std::string(protocol::kMaxLineBytes / 2, ']'), Reason::kNotObject},
        {"a list nested deep without end", half + half, Reason::kNotJson},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto op = protocol::DecodeOp(c.line);
        ASSERT_TRUE(std::holds_alternative<Refused>(op));
        EXPECT_EQ(std::get<Refused>(op).reason, c.reason) << std::get<Refused>(op).why;
        EXPECT_LT(std::get<Refused>(op).why.size(), 100u);
        const auto event = protocol::DecodeEvent(c.line);
        ASSERT_TRUE(std::holds_alternative<Refused>(event));
        EXPECT_EQ(std::get<Refused>(event).reason, c.reason);
    }
    // A line as long as a line may be is read.
    const std::string address(protocol::kMaxLineBytes - 39, 'a');
    const std::string longest = R"({"op":"navigate","view":1,"address":")" + address + R"("})";
    ASSERT_EQ(longest.size(), protocol::kMaxLineBytes);
    const auto decoded = protocol::DecodeOp(longest);
    ASSERT_TRUE(std::holds_alternative<protocol::Op>(decoded)) << std::get<Refused>(decoded).why;
    EXPECT_TRUE(std::get<protocol::Op>(decoded) == protocol::Op(ops::Navigate{1, address, ""}));
}

// What a program learns of its engine from the hello: ready, its problem, or that it is of
// another version, which is told whatever else that version's hello holds.
TEST(ProtocolTest, AHelloTellsReadyItsProblemOrAnotherVersion) {
    using protocol::Problem;
    using protocol::ProblemKind;
    const std::string next = std::to_string(protocol::kVersion + 1);
    const std::string speaks = ", this program speaks " + kThisVersion + "): reinstall Tessvarn";
    const struct {
        const char* name;
        std::string line;
        std::optional<Problem> problem;
    } cases[] = {
        {"ready", R"({"ev":"hello","version":)" + kThisVersion + R"(,"problem":"","kind":""})",
         std::nullopt},
        {"its sandbox",
         R"({"ev":"hello","version":)" + kThisVersion +
             R"(,"problem":"no user namespaces","kind":"sandbox"})",
         Problem{ProblemKind::kSandbox, "no user namespaces"}},
        {"a problem of no kind",
         R"({"ev":"hello","version":)" + kThisVersion + R"(,"problem":"odd","kind":""})",
         Problem{ProblemKind::kNone, "odd"}},
        {"the next version", R"({"ev":"hello","version":)" + next + R"(,"problem":"","kind":""})",
         Problem{ProblemKind::kVersion,
                 "the browser engine is of another version (protocol " + next + speaks}},
        {"the next version, shaped otherwise",
         R"({"ev":"hello","version":)" + next + R"(,"state":{"ready":true}})",
         Problem{ProblemKind::kVersion,
                 "the browser engine is of another version (protocol " + next + speaks}},
        {"version 0", R"({"ev":"hello","version":0,"problem":"","kind":""})",
         Problem{ProblemKind::kVersion,
                 "the browser engine is of another version (protocol 0" + speaks}},
        {"from before versions, ready", R"({"ev":"hello","problem":"","kind":""})",
         Problem{
             ProblemKind::kVersion,
             "the browser engine is of another version (a protocol without a version" + speaks}},
        {"from before versions, with a problem",
         R"({"ev":"hello","problem":"no sandbox","kind":"sandbox"})",
         Problem{
             ProblemKind::kVersion,
             "the browser engine is of another version (a protocol without a version" + speaks}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto decoded = protocol::DecodeEvent(c.line);
        ASSERT_TRUE(std::holds_alternative<protocol::Event>(decoded))
            << std::get<Refused>(decoded).why;
        const auto* hello = std::get_if<events::Hello>(&std::get<protocol::Event>(decoded));
        ASSERT_TRUE(hello);
        const std::optional<Problem> problem = protocol::CheckHello(*hello);
        EXPECT_EQ(problem.has_value(), c.problem.has_value());
        if (problem && c.problem) {
            EXPECT_EQ(problem->kind, c.problem->kind);
            EXPECT_EQ(problem->why, c.problem->why);
        }
    }
}

// What the engine counts for a text when it fills a line with links is what the text takes in
// the line.
TEST(ProtocolTest, ATextsBytesAreWhatItTakesInALine) {
    for (const std::string text : {"", "plain", "\"quoted\"\\", "\n\t\x01", "下载", "\xff\xfe"}) {
        SCOPED_TRACE(text);
        const std::string without = protocol::Encode(events::Failed{1, ""});
        const std::string with = protocol::Encode(events::Failed{1, text});
        EXPECT_EQ(protocol::EncodedTextBytes(text), with.size() - without.size() + 2);
    }
}

}  // namespace

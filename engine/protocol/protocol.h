#pragma once

// What the engine process (tessvarn-engine) and the programs that drive it say to each other
// over their socket: one JSON object a line. A program sends ops (the line's "op" names one),
// each for one of its views but ping; the engine process answers with events ("ev"). Every
// message is a struct below; codec.h makes its line and reads it back, for both ends alike,
// and is the one place that knows how a message looks on the wire.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace engine::protocol {

/// The version of the messages as they go on the wire, which the engine process's hello
/// carries. Raised by one with any change of what a line may hold (a message, a field, its
/// name, type or meaning, a kind's name): a program refuses an engine process of another
/// version, whose lines it would read wrong.
inline constexpr std::uint64_t kVersion = 1;

/// The longest line either side sends or takes, without its line break. The largest message
/// is a page's links: the engine sends the last of them that fit (the pick takes the last
/// qualifying link), each of them at most resolve::kMaxPageLine long; a session's values are
/// at most as long each, an address to open as well. A side that is sent a longer line stops
/// reading at this length and takes its peer for broken; a side that would send one sends
/// nothing (LineChannel::Send).
inline constexpr std::size_t kMaxLineBytes = std::size_t{1} << 20;

/// The file name of the engine process's program, found beside the program that starts it or
/// beside the engine module.
inline constexpr const char* kEngineProgram = "tessvarn-engine";
/// The option that gives the engine process its socket's descriptor.
inline constexpr const char* kChannelOption = "--channel";

/// What kept the engine from starting. The engine process's hello tells kModule (its libraries
/// are missing or of another build), kSandbox (page processes can't start here), kDisplay (its
/// display did not start) or kNoXvfb (there is no X server to start); the program adds kEngine
/// (it ended at its start, or could not be started: it may start the next time) and kVersion
/// (it speaks another version of this protocol: only installing it again helps).
enum class ProblemKind { kNone, kModule, kSandbox, kDisplay, kNoXvfb, kEngine, kVersion };

/// Why the engine process ends, as its fatal event tells: its display went away, or it ran out
/// of file descriptors; kNone for anything else.
enum class EndKind { kNone, kDisplayLost, kDescriptors };

/// How a page's links are picked (resolve::SiteRule::Test): by a link's text being the value,
/// or its address holding it.
enum class LinkTest { kTextEquals, kHrefContains };

/// What a program asks of the engine process. Views are numbered by the program; texts are
/// UTF-8.
namespace ops {

/// Makes view `view`, laid out at `width` x `height` pixels (a default size where either is
/// not above 0).
struct Open {
    std::uint64_t view = 0;
    int width = 0;
    int height = 0;
    bool operator==(const Open&) const = default;
};

/// Starts the view's page process ahead of a page.
struct Prepare {
    std::uint64_t view = 0;
    bool operator==(const Prepare&) const = default;
};

/// Sends the view to `address`, with the share code to fill in and submit on the page
/// (setShareCode in webkit_module_abi.h), "" for none.
struct Navigate {
    std::uint64_t view = 0;
    std::string address;
    std::string shareCode;
    bool operator==(const Navigate&) const = default;
};

/// Reads the page's links that pass `test` with `value`; answered by events::Links with the
/// same `request`.
struct Links {
    std::uint64_t view = 0;
    std::uint64_t request = 0;
    LinkTest test = LinkTest::kTextEquals;
    std::string value;
    bool operator==(const Links&) const = default;
};

/// Ends the view's page (its load, its scripts).
struct EndPage {
    std::uint64_t view = 0;
    bool operator==(const EndPage&) const = default;
};

/// Parks the view between pages.
struct Park {
    std::uint64_t view = 0;
    bool operator==(const Park&) const = default;
};

/// Closes the view.
struct Close {
    std::uint64_t view = 0;
    bool operator==(const Close&) const = default;
};

/// Asks whether the engine process's main loop still runs; answered by events::Pong with `n`.
struct Ping {
    std::uint64_t n = 0;
    bool operator==(const Ping&) const = default;
};

/// Reads the page's session (its document's address, user agent, the cookies for `address`);
/// answered by events::Session with the same `request`.
struct Session {
    std::uint64_t view = 0;
    std::uint64_t request = 0;
    std::string address;
    bool operator==(const Session&) const = default;
};

}  // namespace ops

using Op = std::variant<ops::Open, ops::Prepare, ops::Navigate, ops::Links, ops::EndPage, ops::Park,
                        ops::Close, ops::Ping, ops::Session>;

/// What the engine process tells its program. Texts are UTF-8.
namespace events {

/// Sent once, first: the engine process is ready (`problem` ""), or can't be, in words, and
/// `kind` says what stands in the way; it ends then. `version` is the protocol it speaks
/// (nullopt: one from before the protocol had versions).
struct Hello {
    std::optional<std::uint64_t> version = kVersion;
    std::string problem;
    ProblemKind kind = ProblemKind::kNone;
    bool operator==(const Hello&) const = default;
};

/// The view's page has begun to arrive.
struct Committed {
    std::uint64_t view = 0;
    bool operator==(const Committed&) const = default;
};

/// The view's page has loaded.
struct Complete {
    std::uint64_t view = 0;
    bool operator==(const Complete&) const = default;
};

/// The view's page has ended (its page process went away).
struct PageEnded {
    std::uint64_t view = 0;
    bool operator==(const PageEnded&) const = default;
};

/// The view's page failed to load, or was refused, and why.
struct Failed {
    std::uint64_t view = 0;
    std::string error;
    bool operator==(const Failed&) const = default;
};

/// One link of a page: its text and its address.
struct Link {
    std::string text;
    std::string href;
    bool operator==(const Link&) const = default;
};

/// The answer to ops::Links `request`: the links that passed, in the page's order (`ok`), or
/// none because the page could not be read.
struct Links {
    std::uint64_t view = 0;
    std::uint64_t request = 0;
    bool ok = false;
    std::vector<Link> links;
    bool operator==(const Links&) const = default;
};

/// The view's page started or stopped answering.
struct Responsive {
    std::uint64_t view = 0;
    bool value = true;
    bool operator==(const Responsive&) const = default;
};

/// The answer to ops::Session `request`; a value too long to hand on is left empty, and its
/// flag says so.
struct Session {
    std::uint64_t view = 0;
    std::uint64_t request = 0;
    std::string document;
    std::string userAgent;
    std::string cookie;
    bool documentTooLong = false;
    bool cookieTooLong = false;
    bool operator==(const Session&) const = default;
};

/// The engine process ends now, and why; `display` names the display whose going away ended
/// it (kind kDisplayLost), else "".
struct Fatal {
    std::string error;
    EndKind kind = EndKind::kNone;
    std::string display;
    bool operator==(const Fatal&) const = default;
};

/// The answer to ops::Ping `n`.
struct Pong {
    std::uint64_t n = 0;
    bool operator==(const Pong&) const = default;
};

}  // namespace events

using Event = std::variant<events::Hello, events::Committed, events::Complete, events::PageEnded,
                           events::Failed, events::Links, events::Responsive, events::Session,
                           events::Fatal, events::Pong>;

}  // namespace engine::protocol

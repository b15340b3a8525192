#pragma once

// What the engine process and the programs that drive it say to each other over their socket:
// one JSON object a line. A program asks with "op" and a view's number; the engine process
// answers with "ev". Both sides are built from this one header, so they always agree.
//
// Program to engine process:
//   {"op":"open","view":N,"width":W,"height":H}   makes view N, laid out at W x H pixels
//   {"op":"prepare","view":N}                     starts its page's process ahead of a page
//   {"op":"navigate","view":N,"address":"..."}   with "code":"..." when the page has a share
//                                                code to fill in and submit (see setShareCode
//                                                in webkit_module_abi.h); without it, none
//   {"op":"links","view":N,"request":R,"test":"text"|"href","value":"..."}
//   {"op":"endPage","view":N}  {"op":"park","view":N}  {"op":"close","view":N}
//   {"op":"ping","n":K}                           asks whether its main loop still runs
//   {"op":"session","view":N,"request":R,"address":"..."}  the session read, cookies for address
// Engine process to program:
//   {"ev":"hello","problem":"...","kind":"..."}   once, when it is ready ("" problem) or can't be
//   {"ev":"navigating","view":N}                 the navigate op of view N has been read: the
//                                                engine has the page from here on
//   {"ev":"committed"|"complete"|"pageEnded","view":N}
//   {"ev":"failed","view":N,"error":"..."}
//   {"ev":"links","view":N,"request":R,"ok":true,"links":["text","href",...]}
//   {"ev":"responsive","view":N,"value":true|false}
//   {"ev":"session","view":N,"request":R,"document":"...","userAgent":"...","cookie":"..."}
//                                                with "tooLong":["document","cookie"] naming
//                                                the values left empty for their length
//   {"ev":"fatal","error":"...","kind":"..."}     the engine process ends now, and why
//   {"ev":"pong","n":K}                           the answer to ping K

#include <cstddef>

namespace engine::protocol {

/// The longest line either side sends or takes, without its line break. The largest message
/// is a page's links: the engine sends the last of them that fit (the pick takes the last
/// qualifying link), each of them at most resolve::kMaxPageLine long; a session's values are
/// at most as long each, an address to open as well. A side that is sent a longer line stops
/// reading at this length and takes its peer for broken; a side that would send one sends
/// nothing (LineChannel::Send).
inline constexpr std::size_t kMaxLineBytes = std::size_t{1} << 20;

inline constexpr const char* kOp = "op";
inline constexpr const char* kEvent = "ev";
inline constexpr const char* kView = "view";

inline constexpr const char* kOpen = "open";
inline constexpr const char* kPrepare = "prepare";
inline constexpr const char* kNavigate = "navigate";
inline constexpr const char* kLinks = "links";
inline constexpr const char* kEndPage = "endPage";
inline constexpr const char* kPark = "park";
inline constexpr const char* kClose = "close";
inline constexpr const char* kPing = "ping";
/// The navigate op's field that carries the page's share code.
inline constexpr const char* kShareCode = "code";
inline constexpr const char* kSession = "session";  // an op and its answer's event
/// The session event's list of values left empty for their length: kDocument, kCookie.
inline constexpr const char* kTooLong = "tooLong";
inline constexpr const char* kDocument = "document";
inline constexpr const char* kCookie = "cookie";

inline constexpr const char* kHello = "hello";
inline constexpr const char* kNavigating = "navigating";
inline constexpr const char* kCommitted = "committed";
inline constexpr const char* kComplete = "complete";
inline constexpr const char* kFailed = "failed";
inline constexpr const char* kResponsive = "responsive";
inline constexpr const char* kPageEnded = "pageEnded";
inline constexpr const char* kFatal = "fatal";
inline constexpr const char* kPong = "pong";

/// What kept the engine from starting, as hello's "kind" tells it.
inline constexpr const char* kProblemModule = "module";    // the engine's libraries are missing
inline constexpr const char* kProblemSandbox = "sandbox";  // page processes can't start here
inline constexpr const char* kProblemDisplay = "display";  // its display did not start
inline constexpr const char* kProblemNoXvfb = "xvfb";      // there is no X server to start
/// A fatal message's "kind" when the display went away, or when the engine process ran out of
/// file descriptors (else "").
inline constexpr const char* kEndDisplayLost = "display";
inline constexpr const char* kEndDescriptors = "descriptors";

/// The file name of the engine process's program, found beside the program that starts it or
/// beside the engine module.
inline constexpr const char* kEngineProgram = "tessvarn-engine";
/// The option that gives the engine process its socket's descriptor.
inline constexpr const char* kChannelOption = "--channel";

}  // namespace engine::protocol

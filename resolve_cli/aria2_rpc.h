#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

typedef struct _SoupSession SoupSession;

namespace resolve_cli {

/// One download for aria2: its address and the options a direct link needs of the session
/// that resolved it (UTF-8; "" leaves an option out).
struct Aria2Download {
    std::string address;
    std::string referer;
    std::string userAgent;
    std::string cookie;  ///< the value of a Cookie header
};

/// What aria2 made of one download: its GID, or why there is none, in words (UTF-8, one line,
/// aria2's own message where it gave one).
struct Aria2Outcome {
    std::string gid;
    std::string error;
};

/// A client of a running aria2's JSON-RPC interface (aria2c --enable-rpc) over HTTP(S), with
/// libsoup on the thread's default GLib main context: every call returns at once and its
/// answer comes from the main loop, never inside a call of this class, and nothing once it has
/// been destroyed. It connects to aria2 directly, through no proxy. The secret goes as each call's
/// first parameter ("token:SECRET") and into no message; nor does a password in the endpoint's
/// address.
///
/// What comes back is held to be aria2's answer to that very call, or the call fails: each call
/// has a whole deadline (kCallDeadline, from its request to the last byte of its answer), its
/// answer is read up to kMaxAnswerBytes and no further, a redirect is never followed, and a GID
/// is taken only from a JSON-RPC 2.0 answer that carries the call's own id. Whatever of aria2's
/// own words a message carries (its error message, its HTTP reason phrase) is made valid UTF-8
/// on one line, each control character a space, and cut to kMaxShownCharacters.
class Aria2Rpc {
  public:
    /// The address aria2 listens at by default.
    static constexpr std::string_view kDefaultEndpoint = "http://127.0.0.1:6800/jsonrpc";
    /// How long a call may take from sending its request to the last byte of its answer: aria2
    /// answers at once, even when it refuses, so one that has not answered by then never will.
    static constexpr std::chrono::seconds kCallDeadline{60};
    /// The largest answer read: far more than aria2 gives even for a multicall of hundreds of
    /// downloads; a larger one fails its call, and no more of it is read.
    static constexpr std::size_t kMaxAnswerBytes = std::size_t{1} << 20;
    /// The most characters of aria2's own words that a message shows; a longer text is cut and
    /// ends in "…".
    static constexpr std::size_t kMaxShownCharacters = 200;

    /// "" when `endpoint` is an http or https address with a host, else why it is not, in
    /// words (UTF-8).
    static std::string CheckEndpoint(std::string_view endpoint);

    /// A client of the aria2 at `endpoint` (it must pass CheckEndpoint), with `secret` ("":
    /// aria2 has none).
    Aria2Rpc(std::string_view endpoint, std::string secret);
    /// Cancels whatever is on its way; nothing more is told.
    ~Aria2Rpc();
    Aria2Rpc(const Aria2Rpc&) = delete;
    Aria2Rpc& operator=(const Aria2Rpc&) = delete;

    /// Asks aria2 for its version, which needs the secret: `done` gets "" when aria2 answered,
    /// else why it did not (not reachable, the secret refused, no answer in time, a redirect,
    /// an answer too large, no JSON-RPC answer to this call).
    void Check(std::function<void(const std::string& error)> done);

    /// Hands `downloads` (one or more) to aria2 at once, in one call (aria2.addUri, or
    /// system.multicall of them), each one started as the options say; `done` gets one
    /// outcome per download, in their order. A call that goes wrong as a whole (aria2 not
    /// reachable, the secret refused, no answer in time, a redirect, an answer too large or
    /// none to this call) gives each download the same error; a download whose place in the
    /// answer holds no GID (16 hexadecimal digits) gets an error, never a GID.
    void Add(std::vector<Aria2Download> downloads,
             std::function<void(std::vector<Aria2Outcome>)> done);

    /// How many calls are on their way.
    std::size_t Calls() const { return m_onTheirWay.size(); }

  private:
    struct Call;
    /// What came back for a call: the HTTP status and body of an answer that is no redirect,
    /// or why there is none (`error` not empty).
    struct Answer {
        unsigned status = 0;
        std::string reason;
        std::string body;
        std::string error;
    };
    void Send(const std::string& body, std::function<void(const Answer&)> done);
    std::string Refusal(const std::string& message) const;
    std::string NoAnswer(const Answer& answer) const;

    std::string m_endpoint;
    std::string m_shownEndpoint;  // without a password
    std::string m_token;
    SoupSession* m_session = nullptr;
    std::uint64_t m_lastId = 0;
    std::vector<Call*> m_onTheirWay;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

}  // namespace resolve_cli

#pragma once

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
class Aria2Rpc {
  public:
    /// The address aria2 listens at by default.
    static constexpr std::string_view kDefaultEndpoint = "http://127.0.0.1:6800/jsonrpc";

    /// "" when `endpoint` is an http or https address with a host, else why it is not, in
    /// words (UTF-8).
    static std::string CheckEndpoint(std::string_view endpoint);

    /// A client of the aria2 at `endpoint` (it must pass CheckEndpoint), with `secret` ("":
    /// aria2 has none).
    Aria2Rpc(std::string_view endpoint, std::string secret);
    /// Drops whatever is on its way; nothing more is told.
    ~Aria2Rpc();
    Aria2Rpc(const Aria2Rpc&) = delete;
    Aria2Rpc& operator=(const Aria2Rpc&) = delete;

    /// Asks aria2 for its version, which needs the secret: `done` gets "" when aria2 answered,
    /// else why it did not (not reachable, the secret refused, no JSON-RPC answer).
    void Check(std::function<void(const std::string& error)> done);

    /// Hands `downloads` (one or more) to aria2 at once, in one call (aria2.addUri, or
    /// system.multicall of them), each one started as the options say; `done` gets one
    /// outcome per download, in their order. A call that goes wrong as a whole (aria2 not
    /// reachable, the secret refused) gives each download the same error.
    void Add(std::vector<Aria2Download> downloads,
             std::function<void(std::vector<Aria2Outcome>)> done);

    /// How many calls are on their way.
    std::size_t Calls() const { return m_calls; }

  private:
    struct Call;
    void Send(const std::string& body,
              std::function<void(const std::string* answer, const std::string& error)> done);
    std::string Refusal(const std::string& message) const;

    std::string m_endpoint;
    std::string m_shownEndpoint;  // without a password
    std::string m_token;
    SoupSession* m_session = nullptr;
    std::uint64_t m_lastId = 0;
    std::size_t m_calls = 0;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

}  // namespace resolve_cli

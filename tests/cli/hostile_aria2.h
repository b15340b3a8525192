#pragma once

// Something at aria2's address that answers as no real aria2 does, as a test scripts it byte
// by byte: an answer trickled, endless, redirected, too large, of another call, or with words
// that could break a line. It listens on a free port of 127.0.0.1 and runs each connection's
// script on a thread of its own until the script ends, the client goes away or the server is
// destroyed.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace testing_support {

// One request to a HostileAria2 and what its script sends back.
class HostileCall {
  public:
    /// The request's body parsed (discarded when it is no JSON).
    nlohmann::json request;

    /// Its "method", and for an aria2.addUri or a system.multicall of them the address of each
    /// download, in order.
    std::string Method() const { return request.value("method", ""); }
    std::vector<std::string> Addresses() const {
        std::vector<std::string> addresses;
        auto add = [&](const nlohmann::json& params) {
            for (const nlohmann::json& param : params)
                if (param.is_array() && !param.empty() && param[0].is_string())
                    addresses.push_back(param[0]);
        };
        if (Method() == "aria2.addUri") add(request["params"]);
        if (Method() == "system.multicall")
            for (const nlohmann::json& call : request["params"][0]) add(call["params"]);
        return addresses;
    }

    /// Sends `bytes` as they are; false once the client has gone or the server stops.
    bool Send(std::string_view bytes) {
        while (!bytes.empty()) {
            const ssize_t sent = ::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (sent <= 0) return false;
            m_sent += static_cast<std::size_t>(sent);
            bytes.remove_prefix(static_cast<std::size_t>(sent));
        }
        return !m_stopping;
    }
    /// Waits `time`; false when the server stops first.
    bool Pause(std::chrono::milliseconds time) {
        std::unique_lock lock(m_mutex);
        return !m_stopped.wait_for(lock, time, [this] { return m_stopping.load(); });
    }
    /// A whole answer: `statusLine` ("200 OK"), `headers` (each ending in CRLF), then `body`
    /// with its length, on a connection that closes after it.
    bool Answer(std::string_view statusLine, std::string_view body, std::string_view headers = {}) {
        std::string head = "HTTP/1.1 " + std::string(statusLine) + "\r\n" + std::string(headers) +
                           "Content-Length: " + std::to_string(body.size()) +
                           "\r\nConnection: close\r\n\r\n";
        return Send(head) && Send(body);
    }
    /// A JSON-RPC 2.0 answer with HTTP 200 to the request's own id: its "result", or its
    /// "error" when `error` is set.
    bool Reply(const nlohmann::json& result, bool error = false) {
        const nlohmann::json reply = {
            {"jsonrpc", "2.0"}, {"id", request["id"]}, {error ? "error" : "result", result}};
        return Answer("200 OK", reply.dump(), "Content-Type: application/json-rpc\r\n");
    }

  private:
    friend class HostileAria2;
    HostileCall(int fd, std::atomic<bool>& stopping, std::mutex& mutex,
                std::condition_variable& stopped, std::atomic<std::size_t>& sent)
        : m_fd(fd), m_stopping(stopping), m_mutex(mutex), m_stopped(stopped), m_sent(sent) {}

    int m_fd;
    std::atomic<bool>& m_stopping;
    std::mutex& m_mutex;
    std::condition_variable& m_stopped;
    std::atomic<std::size_t>& m_sent;
};

class HostileAria2 {
  public:
    using Script = std::function<void(HostileCall&)>;

    explicit HostileAria2(Script script) : m_script(std::move(script)) {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_listener, reinterpret_cast<const sockaddr*>(&address), sizeof address);
        ::listen(m_listener, 64);
        socklen_t size = sizeof address;
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &size);
        m_port = ntohs(address.sin_port);
        m_accepting = std::thread([this] { Accept(); });
    }
    ~HostileAria2() {
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
            for (int fd : m_open) ::shutdown(fd, SHUT_RDWR);
        }
        m_stopped.notify_all();
        m_accepting.join();
        for (std::thread& connection : m_connections) connection.join();
        ::close(m_listener);
    }
    HostileAria2(const HostileAria2&) = delete;
    HostileAria2& operator=(const HostileAria2&) = delete;

    std::string Endpoint() const {
        return "http://127.0.0.1:" + std::to_string(m_port) + "/jsonrpc";
    }
    /// Bytes of answers sent so far, on every connection.
    std::size_t Sent() const { return m_sent; }
    /// Requests read so far.
    int Requests() const { return m_requests; }

  private:
    void Accept() {
        while (!m_stopping) {
            pollfd ready = {m_listener, POLLIN, 0};
            if (::poll(&ready, 1, 20) <= 0) continue;
            const int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            std::lock_guard lock(m_mutex);
            if (m_stopping) {
                ::close(fd);
                break;
            }
            m_open.insert(fd);
            m_connections.emplace_back([this, fd] { Serve(fd); });
        }
    }

    // Reads one request (its head up to 64 KiB, then a body of its Content-Length), runs the
    // script on it and closes the connection.
    void Serve(int fd) {
        std::string bytes;
        std::size_t headEnd = std::string::npos, length = 0;
        char chunk[4096];
        while (bytes.size() < (64u << 10)) {
            const ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
            if (got <= 0) break;
            bytes.append(chunk, static_cast<std::size_t>(got));
            if (headEnd == std::string::npos &&
                (headEnd = bytes.find("\r\n\r\n")) != std::string::npos) {
                std::string head = bytes.substr(0, headEnd);
                for (char& c : head) c = static_cast<char>(std::tolower(c));
                if (const std::size_t at = head.find("\ncontent-length:"); at != std::string::npos)
                    length = std::stoul(head.substr(at + 16));
            }
            if (headEnd != std::string::npos && bytes.size() >= headEnd + 4 + length) break;
        }
        if (headEnd != std::string::npos && !m_stopping) {
            ++m_requests;
            HostileCall call(fd, m_stopping, m_mutex, m_stopped, m_sent);
            call.request = nlohmann::json::parse(bytes.substr(headEnd + 4), nullptr, false);
            m_script(call);
        }
        std::lock_guard lock(m_mutex);
        m_open.erase(fd);
        ::close(fd);
    }

    Script m_script;
    int m_listener = -1;
    int m_port = 0;
    std::atomic<bool> m_stopping{false};
    std::atomic<std::size_t> m_sent{0};
    std::atomic<int> m_requests{0};
    std::mutex m_mutex;
    std::condition_variable m_stopped;
    std::set<int> m_open;
    std::thread m_accepting;
    std::vector<std::thread> m_connections;
};

}  // namespace testing_support

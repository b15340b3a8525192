#pragma once

// A web server for browser tests: serves the pages a test registers on 127.0.0.1 at a free
// port, from a thread of its own, until it is destroyed.

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tessvarn_test {

class TestServer {
  public:
    TestServer() {
        m_server.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response&) {
            std::lock_guard lock(m_mutex);
            m_requests.push_back({std::chrono::steady_clock::now(), req.method, req.target});
            return httplib::Server::HandlerResponse::Unhandled;
        });
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        while (!m_server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~TestServer() {
        m_stopping = true;
        m_server.stop();
        m_thread.join();
    }
    TestServer(const TestServer&) = delete;
    TestServer& operator=(const TestServer&) = delete;

    /// Absolute address of `path` on this server.
    std::string Url(const std::string& path) const { return Url(path, "127.0.0.1"); }

    /// Absolute address of `path` on this server under the host name `host`, one that
    /// resolves to 127.0.0.1 (localhost, say): another site on the same server.
    std::string Url(const std::string& path, const std::string& host) const {
        return "http://" + host + ":" + std::to_string(m_port) + path;
    }

    /// Serves `body` as an HTML page (UTF-8) at `path`.
    void Page(const std::string& path, std::string body) {
        Resource(path, std::move(body), "text/html; charset=utf-8");
    }

    /// Serves `body` with the given content type and an optional extra header at `path`,
    /// after `delay` (cut short when the server stops).
    void Resource(const std::string& path, std::string body, std::string type,
                  std::string headerName = {}, std::string headerValue = {},
                  std::chrono::milliseconds delay = {}) {
        Handle(path, [=, this](const httplib::Request&, httplib::Response& res) {
            const auto until = std::chrono::steady_clock::now() + delay;
            while (!m_stopping && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            if (!headerName.empty()) res.set_header(headerName, headerValue);
            res.set_content(body, type);
        });
    }

    /// Answers `path` with the HTTP `status`, `body` as an HTML page and, when given, a
    /// `location` to go to (a redirect).
    void Answer(const std::string& path, int status, std::string body, std::string location = {}) {
        Handle(path, [=](const httplib::Request&, httplib::Response& res) {
            res.status = status;
            if (!location.empty()) res.set_header("Location", location);
            res.set_content(body, "text/html; charset=utf-8");
        });
    }

    /// Answers `path` as `handler` says, counted as the other pages are.
    void Handle(const std::string& path, httplib::Server::Handler handler) {
        m_server.Get(path, Counted(path, std::move(handler)));
    }

    /// Answers POST requests for `path` as `handler` says.
    void HandlePost(const std::string& path, httplib::Server::Handler handler) {
        m_server.Post(path, Counted(path, std::move(handler)));
    }

    /// Answers a POST to `path` with the HTML page (UTF-8) that `answer` makes of the request:
    /// its form fields in `params`, its body in `body`. Called on the server's thread.
    void Post(const std::string& path, std::function<std::string(const httplib::Request&)> answer) {
        HandlePost(path, [answer](const httplib::Request& req, httplib::Response& res) {
            res.set_content(answer(req), "text/html; charset=utf-8");
        });
    }

    /// An HTML page that is served only after `delay`.
    void SlowPage(const std::string& path, std::string body, std::chrono::milliseconds delay) {
        Resource(path, std::move(body), "text/html; charset=utf-8", {}, {}, delay);
    }

    /// How many requests for `path` have arrived so far.
    int Hits(const std::string& path) {
        std::lock_guard lock(m_mutex);
        return m_hits[path];
    }

    /// One request as it arrived, whatever its method and whether anything is served there.
    struct Request {
        std::chrono::steady_clock::time_point at;
        std::string method;
        std::string target;  // the path and query, as sent
    };

    /// Every request that arrived at `since` or later, in the order they came.
    std::vector<Request> RequestsSince(std::chrono::steady_clock::time_point since) {
        std::lock_guard lock(m_mutex);
        std::vector<Request> found;
        for (const Request& request : m_requests)
            if (request.at >= since) found.push_back(request);
        return found;
    }

  private:
    // `handler`, each request for `path` counted first.
    httplib::Server::Handler Counted(const std::string& path, httplib::Server::Handler handler) {
        return [=, this](const httplib::Request& req, httplib::Response& res) {
            {
                std::lock_guard lock(m_mutex);
                ++m_hits[path];
            }
            handler(req, res);
        };
    }

    httplib::Server m_server;
    std::thread m_thread;
    std::atomic<bool> m_stopping{false};
    std::mutex m_mutex;
    std::map<std::string, int> m_hits;
    std::vector<Request> m_requests;
    int m_port = 0;
};

}  // namespace tessvarn_test

#pragma once

// A web server for browser tests: serves the pages a test registers on 127.0.0.1 at a free
// port, from a thread of its own, until it is destroyed.

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

namespace browser_test {

class TestServer {
  public:
    TestServer() {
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
    std::string Url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(m_port) + path;
    }

    /// Serves `body` as an HTML page (UTF-8) at `path`.
    void Page(const std::string& path, std::string body) {
        m_server.Get(path, [body = std::move(body)](const httplib::Request&, httplib::Response& res) {
            res.set_content(body, "text/html; charset=utf-8");
        });
    }

    /// Serves `body` with the given content type and extra header at `path`.
    void Resource(const std::string& path, std::string body, std::string type,
                  std::string headerName = {}, std::string headerValue = {}) {
        m_server.Get(path, [=](const httplib::Request&, httplib::Response& res) {
            if (!headerName.empty()) res.set_header(headerName, headerValue);
            res.set_content(body, type);
        });
    }

    /// Serves `body` at `path`, but only after `delay` (ends early when the server stops).
    void SlowResource(const std::string& path, std::string body, std::string type,
                      std::chrono::milliseconds delay) {
        m_server.Get(path, [=, this](const httplib::Request&, httplib::Response& res) {
            const auto until = std::chrono::steady_clock::now() + delay;
            while (!m_stopping && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            res.set_content(body, type);
        });
    }

  private:
    httplib::Server m_server;
    std::thread m_thread;
    std::atomic<bool> m_stopping{false};
    int m_port = 0;
};

}  // namespace browser_test

#pragma once

// A real aria2 for tests: aria2c run with options of the test's own, its downloads read back
// once finished, and a running aria2 with JSON-RPC and a secret, on a free port of
// 127.0.0.1, ended by its PID.

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "run_tool.h"

namespace testing_support {

inline std::string ReadWhole(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// The files an aria2c that has ended left in `folder` (those without a control file beside
// them), by name, once `count` of them are there or 30 s have passed.
inline std::map<std::string, std::string> FinishedDownloads(const std::filesystem::path& folder,
                                                            std::size_t count) {
    std::map<std::string, std::string> files;
    for (int i = 0; i < 300; ++i) {
        files.clear();
        std::error_code ignored;
        for (const auto& entry : std::filesystem::directory_iterator(folder, ignored)) {
            const std::string name = entry.path().filename().string();
            if (name.ends_with(".aria2") || name.ends_with(".aria2__temp")) continue;
            if (std::filesystem::exists(entry.path().string() + ".aria2") ||
                std::filesystem::exists(entry.path().string() + ".aria2__temp"))
                continue;
            files[name] = ReadWhole(entry.path());
        }
        if (files.size() >= count) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return files;
}

// A port on 127.0.0.1 that nothing listens on at this moment.
inline int FreePort() {
    const Fd fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return 0;
    socklen_t size = sizeof address;
    getsockname(fd.Get(), reinterpret_cast<sockaddr*>(&address), &size);
    return ntohs(address.sin_port);
}

inline const std::string kAria2 = "/usr/bin/aria2c";

// aria2c with options for a test: no configuration file, nothing on the console, nothing
// kept between runs.
inline std::vector<std::string> Aria2Options(const std::filesystem::path& folder) {
    return {"--no-conf", "--quiet", "--dir=" + folder.string(), "--file-allocation=none",
            "--max-tries=1"};
}

// A folder of the test's own, removed with the object.
class Folder {
  public:
    explicit Folder(const std::string& name)
        : m_path(std::filesystem::temp_directory_path() /
                 ("tessvarn-aria2-" + name + "-" + std::to_string(getpid()))) {
        std::filesystem::remove_all(m_path);
        std::filesystem::create_directories(m_path);
    }
    ~Folder() { std::filesystem::remove_all(m_path); }
    const std::filesystem::path& Path() const { return m_path; }

  private:
    std::filesystem::path m_path;
};

// A running aria2 (aria2c --enable-rpc with a secret) of the test's own, ended by its PID.
class Aria2Daemon {
  public:
    Aria2Daemon(const std::filesystem::path& folder, const std::string& secret) : m_secret(secret) {
        // A port found free may be taken by another test before aria2 listens on it: aria2
        // then ends at once, and another port is tried.
        for (int attempt = 0; attempt < 5 && m_pid == 0; ++attempt) {
            m_port = FreePort();
            std::vector<std::string> args = Aria2Options(folder);
            args.insert(args.end(), {"--enable-rpc", "--rpc-listen-port=" + std::to_string(m_port),
                                     "--rpc-secret=" + secret});
            const Fd devnull = OpenFile("/dev/null", O_RDWR);
            const pid_t pid = StartChild(
                kAria2, args, {.in = devnull.Get(), .out = devnull.Get(), .err = devnull.Get()});
            bool ended = false;
            if (Answers(pid, ended)) {
                m_pid = pid;
            } else if (!ended) {
                kill(pid, SIGKILL);
                waitpid(pid, nullptr, 0);
            }
        }
    }
    ~Aria2Daemon() {
        if (m_pid <= 0) return;
        kill(m_pid, SIGTERM);
        waitpid(m_pid, nullptr, 0);
    }
    Aria2Daemon(const Aria2Daemon&) = delete;
    Aria2Daemon& operator=(const Aria2Daemon&) = delete;

    std::string Endpoint() const {
        return "http://127.0.0.1:" + std::to_string(m_port) + "/jsonrpc";
    }
    pid_t Pid() const { return m_pid; }

    // The downloads aria2 itself says are complete, by file name with their bytes, once
    // `count` are or 30 s have passed. (A file on disk may still be in progress with no
    // control file beside it yet.)
    std::map<std::string, std::string> Completed(std::size_t count) const {
        std::map<std::string, std::string> files;
        for (int i = 0; i < 300; ++i) {
            files.clear();
            const nlohmann::json answer =
                Call("aria2.tellStopped", {0, 1000, nlohmann::json::array({"status", "files"})});
            if (answer.contains("result") && answer["result"].is_array()) {
                for (const nlohmann::json& download : answer["result"]) {
                    if (download.value("status", "") != "complete") continue;
                    for (const nlohmann::json& file : download.value("files", nlohmann::json())) {
                        const std::filesystem::path path = file.value("path", "");
                        files[path.filename().string()] = ReadWhole(path);
                    }
                }
            }
            if (files.size() >= count) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return files;
    }

  private:
    // aria2's answer to `method` with this daemon's secret; an empty object if none came.
    nlohmann::json Call(const std::string& method, nlohmann::json params) const {
        params.insert(params.begin(), "token:" + m_secret);
        const nlohmann::json request = {
            {"jsonrpc", "2.0"}, {"id", "test"}, {"method", method}, {"params", params}};
        httplib::Client client("127.0.0.1", m_port);
        client.set_connection_timeout(2);
        client.set_read_timeout(5);
        const httplib::Result result = client.Post("/jsonrpc", request.dump(), "application/json");
        if (!result) return nlohmann::json::object();
        nlohmann::json answer = nlohmann::json::parse(result->body, nullptr, false);
        return answer.is_object() ? answer : nlohmann::json::object();
    }

    // Whether the aria2 at `pid` answers on this daemon's port within 5 s; `ended` when it
    // ended (and was reaped) first.
    bool Answers(pid_t pid, bool& ended) const {
        for (int i = 0; i < 100; ++i) {
            if (waitpid(pid, nullptr, WNOHANG) == pid) {
                ended = true;
                return false;
            }
            if (Call("aria2.getVersion", nlohmann::json::array()).contains("result")) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    std::string m_secret;
    int m_port = 0;
    pid_t m_pid = 0;
};

inline bool IsGid(const std::string& line) {
    return line.size() == 16 && line.find_first_not_of("0123456789abcdef") == std::string::npos;
}

}  // namespace testing_support

#include "engine/protocol/line_channel.h"

#include <fcntl.h>
#include <glib-unix.h>
#include <malloc.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "engine/protocol/protocol.h"

namespace engine {
namespace {
// The most buffer kept between messages; a line this long gives its memory back at once.
constexpr std::size_t kKeptBuffer = std::size_t{256} << 10;
}  // namespace

LineChannel::LineChannel(int fd, std::function<void(std::string_view)> onLine,
                         std::function<void()> onClosed)
    : m_fd(fd), m_onLine(std::move(onLine)), m_onClosed(std::move(onClosed)) {
    fcntl(m_fd, F_SETFL, fcntl(m_fd, F_GETFL) | O_NONBLOCK);
    fcntl(m_fd, F_SETFD, FD_CLOEXEC);
    m_readSource =
        g_unix_fd_add(m_fd, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR),
                      reinterpret_cast<GUnixFDSourceFunc>(&LineChannel::OnReadable), this);
}

LineChannel::~LineChannel() {
    *m_alive = false;
    if (m_handOverSource) g_source_remove(m_handOverSource);
    Close();
}

void LineChannel::Close() {
    if (m_readSource) g_source_remove(m_readSource);
    if (m_writeSource) g_source_remove(m_writeSource);
    m_readSource = m_writeSource = 0;
    if (m_fd >= 0) close(m_fd);
    m_fd = -1;
    m_out.clear();
}

bool LineChannel::Send(std::string_view line) {
    if (line.size() > protocol::kMaxLineBytes) return false;
    if (m_fd < 0) return true;
    m_out.append(line);
    m_out.push_back('\n');
    WriteSome();
    return true;
}

void LineChannel::WriteSome() {
    while (m_fd >= 0 && !m_out.empty()) {
        const ssize_t written = send(m_fd, m_out.data(), m_out.size(), MSG_NOSIGNAL);
        if (written > 0) {
            m_out.erase(0, static_cast<std::size_t>(written));
            continue;
        }
        if (written < 0 && errno == EINTR) continue;
        if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!m_writeSource)
                m_writeSource = g_unix_fd_add(
                    m_fd, G_IO_OUT, reinterpret_cast<GUnixFDSourceFunc>(&LineChannel::OnWritable),
                    this);
            return;
        }
        // The other end has gone: what was to go is dropped, and reading tells the end.
        m_out.clear();
    }
    if (m_writeSource) {
        g_source_remove(m_writeSource);
        m_writeSource = 0;
    }
}

int LineChannel::OnWritable(int, unsigned, void* data) {
    auto* self = static_cast<LineChannel*>(data);
    self->m_writeSource = 0;
    self->WriteSome();
    return G_SOURCE_REMOVE;
}

bool LineChannel::ReadAvailable() {
    char buffer[65536];
    for (;;) {
        // Up to the longest line and its line break; once that much waits, its lines are
        // handed over before more is read, and without a line break in it, the line is longer
        // than any the other end may send.
        const std::size_t room = protocol::kMaxLineBytes + 1 - (m_in.size() - m_inStart);
        if (room == 0) {
            if (m_in.find('\n', m_inStart) != std::string::npos) return true;
            m_lineTooLong = true;
            return false;
        }
        const ssize_t got = read(m_fd, buffer, std::min(sizeof buffer, room));
        if (got > 0) {
            m_in.append(buffer, static_cast<std::size_t>(got));
            continue;
        }
        if (got < 0 && errno == EINTR) continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
        return false;
    }
}

int LineChannel::OnReadable(int, unsigned, void* data) {
    auto* self = static_cast<LineChannel*>(data);
    if (!self->ReadAvailable()) {
        self->m_readSource = 0;
        self->m_peerGone = true;
        self->HandOver();
        return G_SOURCE_REMOVE;
    }
    self->HandOver();
    return G_SOURCE_CONTINUE;
}

void LineChannel::ScheduleHandOver() {
    if (m_handOverSource) return;
    m_handOverSource = g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            auto* self = static_cast<LineChannel*>(data);
            self->m_handOverSource = 0;
            self->HandOver();
            return G_SOURCE_REMOVE;
        },
        this, nullptr);
}

void LineChannel::HandOver() {
    const std::shared_ptr<bool> alive = m_alive;
    bool large = false;
    for (;;) {
        const std::size_t end = m_in.find('\n', m_inStart);
        if (end == std::string::npos) break;
        {
            const std::string line = m_in.substr(m_inStart, end - m_inStart);
            m_inStart = end + 1;
            large = large || line.size() >= kKeptBuffer;
            if (m_onLine) m_onLine(line);
        }
        if (!*alive) return;
    }
    m_in.erase(0, m_inStart);
    m_inStart = 0;
    // A large message (the links of a page that has many) leaves no large buffer behind, and
    // its memory, free but kept by the allocator, goes back to the system, so the program
    // weighs what it did before.
    if (m_in.capacity() > kKeptBuffer && m_in.size() < kKeptBuffer / 2)
        std::string(m_in).swap(m_in);
    if (large) malloc_trim(0);
    if (m_peerGone && m_fd >= 0) {
        Close();
        if (m_onClosed) m_onClosed();
    }
}

bool LineChannel::PeerGone() const {
    if (m_fd < 0 || m_peerGone) return true;
    pollfd peer = {m_fd, POLLRDHUP, 0};
    return poll(&peer, 1, 0) > 0 && (peer.revents & (POLLRDHUP | POLLHUP | POLLERR));
}

std::optional<std::string> LineChannel::WaitForLine(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        const std::size_t end = m_in.find('\n', m_inStart);
        if (end != std::string::npos) {
            std::string line = m_in.substr(m_inStart, end - m_inStart);
            m_inStart = end + 1;
            // Whatever came with it is handed over from the main loop.
            if (m_in.find('\n', m_inStart) != std::string::npos || m_peerGone) ScheduleHandOver();
            return line;
        }
        if (m_fd < 0 || m_peerGone) return std::nullopt;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return std::nullopt;
        pollfd in = {m_fd, POLLIN, 0};
        const int ready = poll(&in, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return std::nullopt;
        if (!ReadAvailable()) {
            m_peerGone = true;
            ScheduleHandOver();
        }
    }
}

}  // namespace engine

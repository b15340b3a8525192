#include "cli/line_io.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace cli {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr std::size_t kFirstBufferSize = 1 << 20;

// Whether a read of `fd` would return at once: data, the end of the input or an error is
// there. A descriptor that cannot be polled counts as not ready, which costs a flush at most.
bool InputReady(int fd) {
    pollfd request{fd, POLLIN, 0};
    return ::poll(&request, 1, 0) > 0;
}

}  // namespace

ClosedStreams HoldClosedStreams(bool closedAgainOnExec) {
    ClosedStreams closed;
    bool* const flags[] = {&closed.in, &closed.out, &closed.err};
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
        *flags[fd] = true;
        // The lowest free descriptor: this one, since those below it are taken.
        const int held = ::open(
            "/dev/null", (fd == 0 ? O_WRONLY : O_RDONLY) | (closedAgainOnExec ? O_CLOEXEC : 0));
        if (held >= 0 && held != fd) ::close(held);
    }
    return closed;
}

bool WriteAll(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t written = ::write(fd, text.data(), text.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        text.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

bool Output::Flush() {
    if (Failed()) return false;
    const bool written = WriteAll(m_fd, m_buffer);
    if (!written) m_error = std::strerror(errno);
    m_buffer.clear();
    return written;
}

void Output::WriteThrough(std::string_view text) {
    if (Failed()) return;
    if (text.size() < kFlushAt) {
        m_buffer.append(text);
        Flush();
        return;
    }
    // A long text goes out as it is: copying it into the buffer would double its memory.
    if (Flush() && !WriteAll(m_fd, text)) m_error = std::strerror(errno);
}

LineReader::LineReader(int fd, std::size_t maxLine, std::function<bool()> beforeWait)
    : m_fd(fd),
      m_maxLine(maxLine),
      m_beforeWait(std::move(beforeWait)),
      m_buffer(std::min(kFirstBufferSize, maxLine + 2)) {}

bool LineReader::Fill() {
    // Keep the unfinished line, moved to the front. The buffer grows while a line fills it,
    // up to the longest line with its "\r\n": beyond that, the line is too long, whatever
    // follows.
    if (m_begin > 0) {
        std::memmove(m_buffer.data(), m_buffer.data() + m_begin, m_end - m_begin);
        m_end -= m_begin;
        m_begin = 0;
    }
    if (m_end == m_buffer.size()) m_buffer.resize(std::min(2 * m_buffer.size(), m_maxLine + 2));
    if (m_beforeWait && !InputReady(m_fd) && !m_beforeWait()) {
        m_stop = Result::kStopped;
        return false;
    }
    for (;;) {
        const ssize_t got = ::read(m_fd, m_buffer.data() + m_end, m_buffer.size() - m_end);
        if (got < 0) {
            if (errno == EINTR) continue;
            m_error = std::strerror(errno);
            m_stop = Result::kFailed;
            return false;
        }
        if (got == 0) m_eof = true;
        m_end += static_cast<std::size_t>(got);
        return true;
    }
}

LineReader::Result LineReader::Next(std::string_view& line) {
    for (;;) {
        const char* data = m_buffer.data();
        const std::size_t held = m_end - m_begin;
        // A byte order mark is dropped once three bytes are in, or as soon as the bytes so far
        // cannot begin one (so a short first line is not held back waiting for more).
        if (!m_started) {
            const std::size_t n = std::min(held, kByteOrderMark.size());
            const bool mark = std::string_view(data + m_begin, n) == kByteOrderMark.substr(0, n);
            if (n == kByteOrderMark.size() || !mark || m_eof) {
                m_started = true;
                if (n == kByteOrderMark.size() && mark) m_begin += n;
                continue;
            }
        } else {
            const std::size_t from = m_begin + m_scanned;
            const void* found = std::memchr(data + from, '\n', m_end - from);
            if (found) {
                const auto newline =
                    static_cast<std::size_t>(static_cast<const char*>(found) - data);
                const std::size_t begin = m_begin;
                m_begin = newline + 1;
                m_scanned = 0;
                if (m_skipping) {
                    m_skipping = false;
                    continue;
                }
                // Only "\r\n" ends a line; a last line without an ending keeps a final "\r".
                const std::size_t end =
                    newline > begin && data[newline - 1] == '\r' ? newline - 1 : newline;
                if (end - begin > m_maxLine) return Result::kTooLong;
                line = std::string_view(data + begin, end - begin);
                return Result::kLine;
            }
            if (m_skipping) {
                m_begin = m_end;
                m_scanned = 0;
            } else if (held > m_maxLine + 1) {
                // Even with a "\r" last, more than m_maxLine bytes come before the ending.
                m_skipping = true;
                m_begin = m_end;
                m_scanned = 0;
                return Result::kTooLong;
            } else if (m_eof) {
                if (held == 0) return Result::kEnd;
                line = std::string_view(data + m_begin, held);
                m_begin = m_end;
                m_scanned = 0;
                return held > m_maxLine ? Result::kTooLong : Result::kLine;
            } else {
                m_scanned = held;
            }
        }
        if (m_eof) return Result::kEnd;
        if (!Fill()) return m_stop;
    }
}

}  // namespace cli

#include "cli/line_io.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace links {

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
    if (!m_error.empty()) return false;
    if (!WriteAll(m_fd, m_buffer)) {
        m_error = std::strerror(errno);
        return false;
    }
    m_buffer.clear();
    return true;
}

bool LineReader::Fill() {
    // Keep the unfinished line, moved to the front; grow the buffer when it fills it all.
    if (m_begin > 0) {
        std::memmove(m_buffer.data(), m_buffer.data() + m_begin, m_end - m_begin);
        m_end -= m_begin;
        m_begin = 0;
    }
    if (m_end == m_buffer.size()) m_buffer.resize(m_buffer.size() * 2);
    for (;;) {
        const ssize_t got = ::read(m_fd, m_buffer.data() + m_end, m_buffer.size() - m_end);
        if (got < 0) {
            if (errno == EINTR) continue;
            m_error = std::strerror(errno);
            return false;
        }
        if (got == 0) m_eof = true;
        m_end += static_cast<std::size_t>(got);
        return true;
    }
}

bool LineReader::Next(std::string_view& line) {
    for (;;) {
        if (!m_started && (m_end - m_begin >= 3 || m_eof)) {
            m_started = true;
            if (m_end - m_begin >= 3 &&
                std::memcmp(m_buffer.data() + m_begin, "\xEF\xBB\xBF", 3) == 0)
                m_begin += 3;
        }
        const char* data = m_buffer.data();
        if (m_started) {
            const std::size_t from = m_begin + m_scanned;
            const void* newline = std::memchr(data + from, '\n', m_end - from);
            std::size_t lineEnd = 0;
            bool found = false;
            if (newline) {
                lineEnd = static_cast<std::size_t>(static_cast<const char*>(newline) - data);
                found = true;
            } else if (m_eof && m_end > m_begin) {
                lineEnd = m_end;
                found = true;
            }
            if (found) {
                std::size_t next = lineEnd < m_end ? lineEnd + 1 : lineEnd;
                // Only "\r\n" ends a line; a last line without an ending keeps a final "\r".
                if (newline && lineEnd > m_begin && data[lineEnd - 1] == '\r') --lineEnd;
                line = std::string_view(data + m_begin, lineEnd - m_begin);
                m_begin = next;
                m_scanned = 0;
                return true;
            }
            m_scanned = m_end - m_begin;
        }
        if (m_eof) return false;
        if (!Fill()) return false;
    }
}

}  // namespace links

#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace links {

/// Reads a file descriptor line by line through one growing buffer. A line ends at "\n" or
/// "\r\n" (the ending is not part of the line); a last line without an ending counts too, and
/// a UTF-8 byte order mark at the very start of the input is dropped.
class LineReader {
  public:
    explicit LineReader(int fd) : m_fd(fd), m_buffer(1 << 20) {}

    /// The next line, valid until the next call; false at the end of the input or on a read
    /// error (see Error).
    bool Next(std::string_view& line);

    /// After Next returned false: empty at the end of the input, else what went wrong.
    const std::string& Error() const { return m_error; }

  private:
    bool Fill();

    int m_fd;
    std::vector<char> m_buffer;
    std::size_t m_begin = 0;    // start of the current line
    std::size_t m_scanned = 0;  // bytes after m_begin already known to hold no "\n"
    std::size_t m_end = 0;      // end of the data read
    bool m_eof = false;
    bool m_started = false;
    std::string m_error;
};

/// Buffered writing to a file descriptor. After the first write error it writes nothing more
/// and Error() says what went wrong.
class Output {
  public:
    explicit Output(int fd) : m_fd(fd) { m_buffer.reserve(kFlushAt + (1 << 12)); }
    ~Output() { Flush(); }
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;

    void Write(std::string_view text) {
        m_buffer.append(text);
        if (m_buffer.size() >= kFlushAt) Flush();
    }
    /// Writes out what is buffered; false once a write has failed.
    bool Flush();
    const std::string& Error() const { return m_error; }

  private:
    static constexpr std::size_t kFlushAt = 1 << 16;
    int m_fd;
    std::string m_buffer;
    std::string m_error;
};

/// Writes all of `text` to `fd` at once, unbuffered; false on error.
bool WriteAll(int fd, std::string_view text);

}  // namespace links

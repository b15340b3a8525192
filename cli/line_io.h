#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace cli {

/// Reads a file descriptor line by line through one buffer that never holds more than the
/// longest line it accepts. A line ends at "\n" or "\r\n" (the ending is not part of the line);
/// a last line without an ending counts too, and a UTF-8 byte order mark at the very start of
/// the input is dropped.
class LineReader {
  public:
    /// What Next found.
    enum class Result {
        kLine,     ///< a line, in Next's argument
        kTooLong,  ///< a line longer than the cap; it is skipped, never held whole
        kEnd,      ///< the end of the input
        kStopped,  ///< beforeWait asked to stop; nothing more was read
        kFailed,   ///< a read error; Error() says what
    };

    /// Lines longer than `maxLine` bytes (without their ending) are refused. `beforeWait` runs
    /// whenever the next read would wait for input that is not there yet (a pipe or terminal
    /// with nothing ready), so that the results of the lines so far can be written out first;
    /// when it returns false, reading stops.
    LineReader(int fd, std::size_t maxLine, std::function<bool()> beforeWait = {});

    /// The next line, valid until the next call. After kTooLong the rest of that line is read
    /// and dropped in pieces of the buffer's size by the following call.
    Result Next(std::string_view& line);

    /// After kFailed: what went wrong.
    const std::string& Error() const { return m_error; }

  private:
    // Reads more input after the data kept from m_begin; false when Next must return `m_stop`.
    bool Fill();

    int m_fd;
    std::size_t m_maxLine;
    std::function<bool()> m_beforeWait;
    std::vector<char> m_buffer;
    std::size_t m_begin = 0;    // start of the current line
    std::size_t m_scanned = 0;  // bytes after m_begin already known to hold no "\n"
    std::size_t m_end = 0;      // end of the data read
    bool m_eof = false;
    bool m_started = false;   // whether the byte order mark question is settled
    bool m_skipping = false;  // inside a line that was too long
    Result m_stop = Result::kEnd;
    std::string m_error;
};

/// Buffered writing to a file descriptor. After the first write error it writes nothing more,
/// Failed() is true and Error() says what went wrong.
class Output {
  public:
    explicit Output(int fd) : m_fd(fd) { m_buffer.reserve(kFlushAt + (1 << 12)); }
    ~Output() { Flush(); }
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;

    /// Buffers `text`; a text at least as long as the buffer is written out directly, after
    /// what is buffered.
    void Write(std::string_view text) {
        if (m_buffer.size() + text.size() < kFlushAt) {
            m_buffer.append(text);
            return;
        }
        WriteThrough(text);
    }
    /// Writes out what is buffered; false once a write has failed.
    bool Flush();
    bool Failed() const { return !m_error.empty(); }
    const std::string& Error() const { return m_error; }

  private:
    static constexpr std::size_t kFlushAt = 1 << 16;
    void WriteThrough(std::string_view text);

    int m_fd;
    std::string m_buffer;
    std::string m_error;
};

/// Writes all of `text` to `fd` at once, unbuffered; false on error (errno says which).
bool WriteAll(int fd, std::string_view text);

/// Which of the standard streams were closed when the program started.
struct ClosedStreams {
    bool in = false, out = false, err = false;
};

/// Takes each of the descriptors 0, 1 and 2 that is closed with /dev/null, opened the other
/// way round (standard input for writing, the outputs for reading): no file or socket that the
/// program opens later can land there and be read or written as a standard stream, and
/// reading or writing one still fails as on a closed descriptor. Called first thing in main.
/// With `closedAgainOnExec`, a program that runs in this one's place (exec) finds them closed
/// as they were, to tell for itself. Returns which were closed.
ClosedStreams HoldClosedStreams(bool closedAgainOnExec);

}  // namespace cli

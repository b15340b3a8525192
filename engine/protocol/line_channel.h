#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace engine {

/// One end of a stream socket between the engine process and a program that drives it, on the
/// GLib main loop of the thread that makes it: each message is one line of text, at most
/// protocol::kMaxLineBytes long. What arrives is handed over a line at a time from the main
/// loop; what is sent goes out at once as far as the socket takes it and the rest as soon as it
/// can, so neither side ever waits for the other to read. The channel holds at most one line of
/// the longest length that has not been handed over, however much the other end sends.
class LineChannel {
  public:
    /// Takes `fd` (a connected stream socket) over: it is closed with the channel. `onLine`
    /// gets each line without its line break; `onClosed` is called once, when the other end
    /// has gone (or the socket failed), or once it has sent a line longer than
    /// protocol::kMaxLineBytes (LineTooLong): nothing more is read of such a peer, which is
    /// broken, and the channel closes, the lines before that one handed over. Either may
    /// destroy the channel.
    LineChannel(int fd, std::function<void(std::string_view)> onLine,
                std::function<void()> onClosed);
    /// Closes the socket: the other end sees its end of file. Nothing is called any more.
    ~LineChannel();
    LineChannel(const LineChannel&) = delete;
    LineChannel& operator=(const LineChannel&) = delete;

    /// Sends `line` (which must hold no line break) and a line break. False, and nothing sent,
    /// when `line` is longer than protocol::kMaxLineBytes: the other end would take this one
    /// for broken. Nothing is sent either when the channel has closed.
    [[nodiscard]] bool Send(std::string_view line);
    /// Waits, without the main loop, until a whole line has arrived, and takes it without
    /// handing it over; lines that arrive with it are handed over from the main loop as
    /// usual. nullopt when the other end has gone (or has sent a line longer than
    /// protocol::kMaxLineBytes) or `limit` has passed first.
    std::optional<std::string> WaitForLine(std::chrono::milliseconds limit);
    bool Closed() const { return m_fd < 0; }
    /// Whether the other end has gone already, though the main loop may not have told it yet:
    /// what is sent now reaches no one.
    bool PeerGone() const;
    /// Whether the other end has sent a line longer than protocol::kMaxLineBytes, which ends
    /// the channel.
    bool LineTooLong() const { return m_lineTooLong; }

  private:
    static int OnReadable(int fd, unsigned condition, void* data);
    static int OnWritable(int fd, unsigned condition, void* data);
    // Reads what the socket has now, as long as less than a line of the longest length and its
    // line break wait to be handed over; false once the other end has gone or has sent a
    // longer line.
    bool ReadAvailable();
    // Hands over the complete lines read so far, from the main loop.
    void HandOver();
    void WriteSome();
    void Close();
    void ScheduleHandOver();

    int m_fd;
    std::function<void(std::string_view)> m_onLine;
    std::function<void()> m_onClosed;
    std::string m_in;
    std::size_t m_inStart = 0;
    std::string m_out;
    unsigned m_readSource = 0;
    unsigned m_writeSource = 0;
    unsigned m_handOverSource = 0;
    bool m_peerGone = false;
    bool m_lineTooLong = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

}  // namespace engine

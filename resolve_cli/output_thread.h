#pragma once

#include <glib.h>

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>

namespace resolve_cli {

/// Writes the run's results and messages in the order they are given, on a thread of its own:
/// a reader that stops reading holds up that thread alone, never the main loop, so a signal
/// still ends the run at once, with its engine, whatever the output waits for. What it has
/// not written yet is dropped when the process ends. Lives as long as the process (its thread
/// may wait in a write until then): it is never destroyed.
class OutputThread {
  public:
    /// Starts the thread; `roomMade` gets, on it, the lines given to Release once the text
    /// queued before them is out.
    void Start(std::function<void(std::size_t lines)> roomMade);

    /// Queues `text` for `fd` (standard output, or the messages' descriptor, whose failures
    /// go unsaid as they would anywhere). Once standard output has failed, its text is dropped.
    void Write(int fd, std::string text) { Queue({fd, std::move(text), 0}); }
    /// `lines` more input lines may be read ahead once what is queued now is out.
    void Release(std::size_t lines) { Queue({-1, {}, lines}); }

    /// Calls `drained` from the main loop once everything queued so far is out (at once when it
    /// is already).
    void WhenDrained(std::function<void()> drained);

    /// Called from the main loop, once, with the error of the first write to standard output
    /// that failed.
    std::function<void(int error)> outputFailed;

  private:
    struct Item {
        int fd;
        std::string text;
        std::size_t lines;
    };

    void Queue(Item item);
    void Run();
    static void OnMainLoop(GSourceFunc call, gpointer data);

    std::mutex m_mutex;
    std::condition_variable m_queued;
    std::deque<Item> m_queue;
    bool m_writing = false;
    std::function<void()> m_drained;
    std::function<void(std::size_t)> m_roomMade;
    // Written on the thread before the main loop is told, read there after.
    bool m_outFailed = false;
    int m_outError = 0;
};

}  // namespace resolve_cli

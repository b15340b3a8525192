#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace resolve_cli {

/// Reads standard input on a thread of its own (a read may wait for ever, as with tail -f) and
/// hands each line to the main loop, never more than resolve::kReadAhead ahead of what is
/// written. Lives as long as the process (its thread may wait for a line or for room until
/// then): it is never destroyed.
class InputThread {
  public:
    struct Line {
        enum class Kind { kText, kTooLong, kEnd, kFailed } kind;
        std::string text;
    };

    void Start();

    /// Takes what has arrived; called on the main loop.
    std::vector<Line> Take();
    /// Some line taken before has been written out, so one more may be read.
    void Written(std::size_t count);

    /// Called on the main loop whenever lines have arrived.
    std::function<void()> arrived;

  private:
    void Run();

    std::mutex m_mutex;
    std::condition_variable m_roomMade;
    std::deque<Line> m_lines;
    std::size_t m_outstanding = 0;
    bool m_wakeScheduled = false;
};

}  // namespace resolve_cli

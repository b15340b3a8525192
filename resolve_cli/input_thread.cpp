/*
 * Carries lines of standard input from a detached thread to the main loop. Run queues what it
 * reads and schedules an idle call of arrived, whose handler collects the queue with Take. Lines
 * count as outstanding from their queuing until Written gives them back, and Run waits while
 * resolve::kReadAhead of them are.
 */
#include "resolve_cli/input_thread.h"

#include <glib.h>
#include <unistd.h>

#include <algorithm>
#include <iterator>
#include <string_view>
#include <thread>
#include <utility>

#include "cli/line_io.h"
#include "resolve/batch_limits.h"

namespace resolve_cli {

void InputThread::Start() {
    std::thread([this] { Run(); }).detach();
}

std::vector<InputThread::Line> InputThread::Take() {
    std::lock_guard lock(m_mutex);
    // Reset under the lock that empties the queue, so a line pushed later schedules a new wake.
    m_wakeScheduled = false;
    std::vector<Line> lines(std::make_move_iterator(m_lines.begin()),
                            std::make_move_iterator(m_lines.end()));
    m_lines.clear();
    return lines;
}

void InputThread::Written(std::size_t count) {
    {
        std::lock_guard lock(m_mutex);
        // Capped, since the count is unsigned: 5 given back with 3 outstanding leaves 0.
        m_outstanding -= std::min(count, m_outstanding);
    }
    m_roomMade.notify_one();
}

void InputThread::Run() {
    cli::LineReader reader(STDIN_FILENO, resolve::kMaxPageLine);
    std::string_view text;
    for (;;) {
        const cli::LineReader::Result result = reader.Next(text);
        Line line;
        switch (result) {
            case cli::LineReader::Result::kLine:
                line = {Line::Kind::kText, std::string(text)};
                break;
            case cli::LineReader::Result::kTooLong:
                line = {Line::Kind::kTooLong, {}};
                break;
            case cli::LineReader::Result::kFailed:
                line = {Line::Kind::kFailed, reader.Error()};
                break;
            default:
                line = {Line::Kind::kEnd, {}};
                break;
        }
        const bool last = line.kind == Line::Kind::kEnd || line.kind == Line::Kind::kFailed;
        std::unique_lock lock(m_mutex);
        // The line is already read here, so one beyond the limit may be held; an end or a failure
        // waits for room too.
        m_roomMade.wait(lock, [this] { return m_outstanding < resolve::kReadAhead; });
        ++m_outstanding;
        m_lines.push_back(std::move(line));
        // Lines pushed before the next Take share one wake.
        if (!m_wakeScheduled) {
            m_wakeScheduled = true;
            g_idle_add_full(
                G_PRIORITY_DEFAULT,
                [](gpointer data) -> gboolean {
                    auto* self = static_cast<InputThread*>(data);
                    if (self->arrived) self->arrived();
                    return G_SOURCE_REMOVE;
                },
                this, nullptr);
        }
        if (last) return;
    }
}

}  // namespace resolve_cli

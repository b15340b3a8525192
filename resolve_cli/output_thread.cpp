/*
 * Writes queued items in order on a detached thread and reports back to the main loop. Write and
 * Release share one queue, so Run signals room for input after it has dealt with the text queued
 * before. A drained call or the first standard output failure is passed on as an idle source.
 */
#include "resolve_cli/output_thread.h"

#include <unistd.h>

#include <cerrno>
#include <thread>
#include <utility>

#include "cli/line_io.h"

namespace resolve_cli {

void OutputThread::Start(std::function<void(std::size_t lines)> roomMade) {
    m_roomMade = std::move(roomMade);
    std::thread([this] { Run(); }).detach();
}

void OutputThread::WhenDrained(std::function<void()> drained) {
    {
        std::lock_guard lock(m_mutex);
        // An item being written has already left the queue, so m_writing is needed to count it.
        if (!m_queue.empty() || m_writing) {
            m_drained = std::move(drained);
            return;
        }
    }
    // Called with the lock released, so it may queue more or wait again.
    drained();
}

void OutputThread::Queue(Item item) {
    {
        std::lock_guard lock(m_mutex);
        m_queue.push_back(std::move(item));
    }
    m_queued.notify_one();
}

void OutputThread::Run() {
    for (;;) {
        Item item;
        {
            std::unique_lock lock(m_mutex);
            // Each path through the loop comes back here, which marks the item taken last as done.
            m_writing = false;
            if (m_queue.empty() && m_drained) {
                // On the heap because the idle call runs later; that call deletes it.
                auto* drained = new std::function<void()>(std::move(m_drained));
                m_drained = nullptr;
                OnMainLoop(
                    [](gpointer data) -> gboolean {
                        auto* call = static_cast<std::function<void()>*>(data);
                        (*call)();
                        delete call;
                        return G_SOURCE_REMOVE;
                    },
                    drained);
            }
            m_queued.wait(lock, [this] { return !m_queue.empty(); });
            item = std::move(m_queue.front());
            m_queue.pop_front();
            m_writing = true;
        }
        if (item.fd < 0) {
            if (m_roomMade) m_roomMade(item.lines);
            continue;
        }
        if (item.fd == STDOUT_FILENO && m_outFailed) continue;
        if (cli::WriteAll(item.fd, item.text) || item.fd != STDOUT_FILENO) continue;
        m_outFailed = true;
        // Read before another call can change errno.
        m_outError = errno;
        OnMainLoop(
            [](gpointer data) -> gboolean {
                auto* self = static_cast<OutputThread*>(data);
                if (self->outputFailed) self->outputFailed(self->m_outError);
                return G_SOURCE_REMOVE;
            },
            this);
    }
}

void OutputThread::OnMainLoop(GSourceFunc call, gpointer data) {
    g_idle_add_full(G_PRIORITY_DEFAULT, call, data, nullptr);
}

}  // namespace resolve_cli

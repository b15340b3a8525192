#pragma once

// The watch of the engine's processes: their memory held to its limits, and the sandbox
// folders of page processes that have ended removed (engine_watch.cpp).

#include <glib.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "engine/module/browser.h"
#include "engine/module/webkit_module_abi.h"

namespace tessvarn_webkit {

// Holds the engine's processes to their memory limits from their first byte on, and removes
// the sandbox folders of page processes that have ended, from a thread of its own (reading
// /proc never holds up the main loop) while a browser of the module lives. The engine's own
// look at a page's memory runs in the page's process and does not come while it is busy
// loading.
class EngineWatch {
  public:
    void Start(std::string runtimeDir) {
        if (m_thread.joinable()) return;
        m_runtimeDir = std::move(runtimeDir);
        m_stop = false;
        m_thread = std::thread([this] { Run(); });
    }
    void Stop() {
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_all();
        if (m_thread.joinable()) m_thread.join();
    }
    const std::string& RuntimeDir() const { return m_runtimeDir; }
    /// Whether a page process held more than half its memory limit at the last look (at most
    /// kLookEvery ago), so that parking needs no look of its own on the main loop.
    bool PageOverHalf() const { return m_pageOverHalf.load(std::memory_order_relaxed); }
    /// A page process has been ended for holding half its limit; the next look tells afresh.
    void PageEnded() { m_pageOverHalf.store(false, std::memory_order_relaxed); }
    /// Whether the watch has ended a page process for its memory since `since`
    /// (g_get_monotonic_time).
    bool EndedAPageSince(gint64 since) const {
        return m_pageKilledAt.load(std::memory_order_relaxed) >= since;
    }

  private:
    // A page that allocates without end grows by a few hundred MiB a second.
    static constexpr std::chrono::milliseconds kLookEvery{100};
    // Every so many looks, the folders are swept.
    static constexpr int kSweepEvery = 20;

    void Run() {
        std::unique_lock lock(m_mutex);
        for (int looks = 1; !m_wake.wait_for(lock, kLookEvery, [this] { return m_stop; });
             ++looks) {
            lock.unlock();
            Look(looks % kSweepEvery == 0);
            lock.lock();
        }
    }
    void Look(bool sweep) {
        bool pageOverHalf = false;
        for (const FoundProcess& process : EngineProcesses()) {
            unsigned long limit = 0;
            if (process.kind == EngineProcess::kPage) limit = kTessvarnPageMemoryLimitMiB;
            if (process.kind == EngineProcess::kNetwork) limit = kTessvarnNetworkMemoryLimitMiB;
            if (!limit) continue;
            const unsigned long own = OwnMemoryMiB(process.pid);
            // The engine notices the end and tells the view whose process it was.
            if (own > limit) {
                if (process.kind == EngineProcess::kPage)
                    m_pageKilledAt.store(g_get_monotonic_time(), std::memory_order_relaxed);
                kill(process.pid, SIGKILL);
            }
            if (process.kind == EngineProcess::kPage && own > limit / 2) pageOverHalf = true;
        }
        m_pageOverHalf.store(pageOverHalf, std::memory_order_relaxed);
        if (sweep && !m_runtimeDir.empty()) RemoveSandboxFolders(m_runtimeDir, false);
    }

    std::string m_runtimeDir;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stop = false;
    std::atomic<bool> m_pageOverHalf{false};
    std::atomic<gint64> m_pageKilledAt{-1};
    std::thread m_thread;
};

/// The module's watch of the engine's processes; never destroyed (engine_watch.cpp).
EngineWatch& Watch();

}  // namespace tessvarn_webkit

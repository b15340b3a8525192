#include "window/loop_timer.h"

namespace window {

LoopTimer::LoopTimer() {
    m_timer.Bind(wxEVT_TIMER, [this](wxTimerEvent&) {
        // The call may start the timer again; it gets a function of its own.
        std::function<void()> fire = std::move(m_fire);
        m_fire = nullptr;
        if (fire) fire();
    });
}

LoopTimer::~LoopTimer() { Stop(); }

void LoopTimer::Start(std::chrono::milliseconds delay, std::function<void()> fire) {
    m_fire = std::move(fire);
    m_timer.StartOnce(static_cast<int>(delay.count()));
}

void LoopTimer::Stop() {
    m_timer.Stop();
    m_fire = nullptr;
}

}  // namespace window

/*
 * Waits by checking a condition between short turns of the active event loop; RunFor takes the
 * clock as its condition.
 */
#include "event_pump.h"

#include <wx/app.h>
#include <wx/evtloop.h>

#include <thread>

namespace tessvarn_test {

bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto until = std::chrono::steady_clock::now() + timeout;
    wxEventLoopBase* loop = wxEventLoopBase::GetActive();
    // Asked before the clock, so a condition that already holds gives true even with a zero
    // timeout.
    while (!done()) {
        if (std::chrono::steady_clock::now() >= until) return false;
        if (loop)
            loop->DispatchTimeout(5);
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (wxTheApp) wxTheApp->ProcessPendingEvents();
    }
    return true;
}

void RunFor(std::chrono::milliseconds duration) {
    const auto until = std::chrono::steady_clock::now() + duration;
    // The condition ends the wait at `duration`; the doubled timeout only leaves it room (20 ms
    // asked, 40 ms allowed).
    RunUntil([&] { return std::chrono::steady_clock::now() >= until; }, duration * 2);
}

}  // namespace tessvarn_test

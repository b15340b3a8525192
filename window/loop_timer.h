/*
 * Runs a stored function once after a delay; a new start replaces the pending function, and
 * stopping or destroying the timer drops it.
 */
#pragma once

#include <wx/timer.h>

#include <functional>

#include "resolve/browser.h"

namespace window {

/// resolve::Timer on the wxWidgets event loop.
class LoopTimer : public resolve::Timer {
  public:
    LoopTimer();
    ~LoopTimer() override;

    void Start(std::chrono::milliseconds delay, std::function<void()> fire) override;
    void Stop() override;

  private:
    wxTimer m_timer;
    std::function<void()> m_fire;
};

}  // namespace window

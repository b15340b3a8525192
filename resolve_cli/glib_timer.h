#pragma once

#include <glib.h>

#include <functional>

#include "resolve/browser.h"

namespace resolve_cli {

/// resolve::Timer on the GLib main loop of the default main context.
class GlibTimer : public resolve::Timer {
  public:
    GlibTimer() = default;
    ~GlibTimer() override { Stop(); }
    GlibTimer(const GlibTimer&) = delete;
    GlibTimer& operator=(const GlibTimer&) = delete;

    void Start(std::chrono::milliseconds delay, std::function<void()> fire) override;
    void Stop() override;

  private:
    static gboolean OnTimeout(gpointer data);

    guint m_source = 0;
    std::function<void()> m_fire;
};

}  // namespace resolve_cli

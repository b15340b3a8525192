/*
 * Runs a callback once after a delay through a GLib timeout, holding one source id and one
 * callback, so a new Start replaces a pending one.
 */
#include "resolve_cli/glib_timer.h"

#include <algorithm>

namespace resolve_cli {

void GlibTimer::Start(std::chrono::milliseconds delay, std::function<void()> fire) {
    Stop();
    m_fire = std::move(fire);
    const auto ms =
        static_cast<guint>(std::clamp<std::chrono::milliseconds::rep>(delay.count(), 0, G_MAXUINT));
    m_source = g_timeout_add(ms, &GlibTimer::OnTimeout, this);
}

void GlibTimer::Stop() {
    if (m_source) g_source_remove(m_source);
    m_source = 0;
    m_fire = nullptr;
}

gboolean GlibTimer::OnTimeout(gpointer data) {
    auto* self = static_cast<GlibTimer*>(data);
    // GLib drops this source on G_SOURCE_REMOVE, so its id is forgotten before the callback can
    // reach Stop.
    self->m_source = 0;
    // The call may start the timer again, or destroy what owns it.
    std::function<void()> fire = std::move(self->m_fire);
    self->m_fire = nullptr;
    if (fire) fire();
    return G_SOURCE_REMOVE;
}

}  // namespace resolve_cli

#pragma once

// The GTK widget behind a wxWidgets window, for the GTK 3 implementation of desktop.h.

#include <gtk/gtk.h>
#include <wx/window.h>

namespace window {

/// The GTK widget that `window` is made of.
inline GtkWidget* Widget(const wxWindow* window) { return window->GetHandle(); }

}  // namespace window

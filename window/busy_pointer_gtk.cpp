// The busy pointer on a GTK 3 desktop (desktop.h).
#include <gtk/gtk.h>

#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "window/desktop.h"
#include "window/gtk_widget.h"

namespace window {

// While busy: every GDK window of the window, with the pointer it had before, and the widgets
// whose own handling sets their pointer again (a GTK entry does on hover, focus and typing),
// with the handlers that put the busy pointer back after them.
struct BusyPointer::State {
    GtkWidget* top = nullptr;
    bool busy = false;
    GdkCursor* progress = nullptr;
    std::vector<std::pair<GdkWindow*, GdkCursor*>> saved;
    std::vector<std::pair<GtkWidget*, std::vector<gulong>>> watched;

    void Collect(GdkWindow* window) {
        GdkCursor* cursor = gdk_window_get_cursor(window);
        saved.emplace_back(GDK_WINDOW(g_object_ref(window)),
                           cursor ? GDK_CURSOR(g_object_ref(cursor)) : nullptr);
        for (GList* c = gdk_window_peek_children(window); c; c = c->next)
            Collect(GDK_WINDOW(c->data));
    }

    void Apply() {
        for (const auto& [window, cursor] : saved)
            if (gdk_window_get_cursor(window) != progress) gdk_window_set_cursor(window, progress);
    }

    static void Reapply(GtkWidget*, GtkStateFlags, gpointer state) {
        static_cast<State*>(state)->Apply();
    }
    static void ReapplyAfter(GtkWidget*, GdkEvent* event, gpointer state) {
        // Typing hides the pointer over a box until it moves again; that stays so.
        if (event->type == GDK_KEY_PRESS || event->type == GDK_KEY_RELEASE) return;
        static_cast<State*>(state)->Apply();
    }

    void Begin() {
        GdkWindow* window = gtk_widget_get_window(top);
        if (!window) return;  // not shown: nothing to point at
        progress = gdk_cursor_new_from_name(gtk_widget_get_display(top), "progress");
        if (!progress) return;  // the desktop has no such pointer
        Collect(window);
        std::set<GtkWidget*> owners;
        for (const auto& entry : saved) {
            gpointer owner = nullptr;
            gdk_window_get_user_data(entry.first, &owner);
            if (owner && GTK_IS_ENTRY(owner)) owners.insert(GTK_WIDGET(owner));
        }
        for (GtkWidget* owner : owners) {
            watched.emplace_back(
                GTK_WIDGET(g_object_ref(owner)),
                std::vector<gulong>{
                    g_signal_connect(owner, "state-flags-changed", G_CALLBACK(Reapply), this),
                    g_signal_connect(owner, "event-after", G_CALLBACK(ReapplyAfter), this)});
        }
        Apply();
    }

    void End() {
        for (auto& [widget, handlers] : watched) {
            for (gulong handler : handlers) g_signal_handler_disconnect(widget, handler);
            g_object_unref(widget);
        }
        watched.clear();
        for (auto& [window, cursor] : saved) {
            gdk_window_set_cursor(window, cursor);
            if (cursor) g_object_unref(cursor);
            g_object_unref(window);
        }
        saved.clear();
        if (progress) g_object_unref(progress);
        progress = nullptr;
    }
};

BusyPointer::BusyPointer(wxWindow* window) : m_state(std::make_unique<State>()) {
    m_state->top = Widget(window);
}

BusyPointer::~BusyPointer() { Show(false); }

void BusyPointer::Show(bool busy) {
    if (busy == m_state->busy) return;
    m_state->busy = busy;
    if (busy) {
        m_state->Begin();
    } else {
        m_state->End();
    }
}

}  // namespace window

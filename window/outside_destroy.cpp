#include "window/outside_destroy.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <unistd.h>
#include <wx/toplevel.h>

#include <cstdio>
#include <utility>

#include "i18n/messages.h"

namespace window {
namespace {

struct Watch {
    GtkWidget* widget;
    std::function<void()> end;
};

[[noreturn]] void End(const Watch& watch) {
    if (watch.end) watch.end();
    std::fprintf(stderr, "tessvarn: %s\n",
                 _("the window was destroyed by another program; quitting"));
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(0);
}

struct Match {
    Window window;
};

Bool IsDestroyOf(Display*, XEvent* event, XPointer data) {
    return event->type == DestroyNotify &&
           event->xdestroywindow.window == reinterpret_cast<const Match*>(data)->window;
}

// Sees the display's events before the toolkit translates them. A window destroyed while
// shown is first unmapped, and the toolkit and the engine act on the unmapping by asking the
// server about the window, which is gone by then: an error that ends the program with status
// 1. So the unmapping is where to look whether the destruction is already on its way.
GdkFilterReturn OnEvent(GdkXEvent* native, GdkEvent*, gpointer data) {
    auto* event = static_cast<XEvent*>(native);
    const auto* watch = static_cast<const Watch*>(data);
    if (event->type != DestroyNotify && event->type != UnmapNotify) return GDK_FILTER_CONTINUE;
    GdkWindow* window = gtk_widget_get_window(watch->widget);
    if (!window || !GDK_IS_X11_WINDOW(window)) return GDK_FILTER_CONTINUE;
    const Window xid = gdk_x11_window_get_xid(window);
    if (event->type == DestroyNotify) {
        if (event->xdestroywindow.window == xid) End(*watch);
        return GDK_FILTER_CONTINUE;
    }
    if (event->xunmap.window != xid) return GDK_FILTER_CONTINUE;
    // Everything the server has sent so far is in the queue after a round trip.
    Display* display = GDK_WINDOW_XDISPLAY(window);
    XSync(display, False);
    Match match{xid};
    XEvent destroyed;
    if (XCheckIfEvent(display, &destroyed, IsDestroyOf, reinterpret_cast<XPointer>(&match)))
        End(*watch);
    return GDK_FILTER_CONTINUE;
}

}  // namespace

void EndWhenDestroyedFromOutside(wxTopLevelWindow* frame, std::function<void()> end) {
    GtkWidget* widget = frame->GetHandle();
    if (!widget || !GDK_IS_X11_DISPLAY(gtk_widget_get_display(widget))) return;
    // Lives as long as the program: the filter may fire until the very end.
    auto* watch = new Watch{widget, std::move(end)};
    gdk_window_add_filter(nullptr, OnEvent, watch);
    frame->Bind(wxEVT_DESTROY, [frame, watch](wxWindowDestroyEvent& event) {
        event.Skip();
        if (event.GetEventObject() != frame) return;
        gdk_window_remove_filter(nullptr, OnEvent, watch);
        delete watch;
    });
}

}  // namespace window

// The desktop's logical inch and its warning dialog on a GTK 3 desktop (desktop.h); the
// screen readers' view, the boxes' behaviour and the busy pointer have files of their own.
#include <gtk/gtk.h>

#include "window/desktop.h"
#include "window/gtk_widget.h"

namespace window {

double PixelsPerInch() {
    const double resolution = gdk_screen_get_resolution(gdk_screen_get_default());
    return resolution > 0 ? resolution : 96.0;
}

void ShowWarning(wxWindow* parent, const wxString& message, const wxString& details) {
    GtkWidget* toplevel = gtk_widget_get_toplevel(Widget(parent));
    const wxScopedCharBuffer text = message.utf8_str();
    // The same news told again replaces the one still open: the person has one to close.
    GList* toplevels = gtk_window_list_toplevels();
    for (GList* item = toplevels; item; item = item->next) {
        if (!GTK_IS_MESSAGE_DIALOG(item->data) ||
            gtk_window_get_transient_for(GTK_WINDOW(item->data)) !=
                (GTK_IS_WINDOW(toplevel) ? GTK_WINDOW(toplevel) : nullptr))
            continue;
        gchar* shown = nullptr;
        g_object_get(item->data, "text", &shown, nullptr);
        if (shown && g_strcmp0(shown, text.data()) == 0) gtk_widget_destroy(GTK_WIDGET(item->data));
        g_free(shown);
    }
    g_list_free(toplevels);
    GtkWidget* dialog = gtk_message_dialog_new(
        GTK_IS_WINDOW(toplevel) ? GTK_WINDOW(toplevel) : nullptr, GTK_DIALOG_DESTROY_WITH_PARENT,
        GTK_MESSAGE_WARNING, GTK_BUTTONS_CLOSE, "%s", text.data());
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s",
                                             details.utf8_str().data());
    if (GTK_IS_WINDOW(toplevel))
        gtk_window_set_title(GTK_WINDOW(dialog), gtk_window_get_title(GTK_WINDOW(toplevel)));
    g_signal_connect(dialog, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
    gtk_widget_show(dialog);
}

}  // namespace window

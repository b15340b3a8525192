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
    GtkWidget* dialog = gtk_message_dialog_new(
        GTK_IS_WINDOW(toplevel) ? GTK_WINDOW(toplevel) : nullptr, GTK_DIALOG_DESTROY_WITH_PARENT,
        GTK_MESSAGE_WARNING, GTK_BUTTONS_CLOSE, "%s", message.utf8_str().data());
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s",
                                             details.utf8_str().data());
    if (GTK_IS_WINDOW(toplevel))
        gtk_window_set_title(GTK_WINDOW(dialog), gtk_window_get_title(GTK_WINDOW(toplevel)));
    g_signal_connect(dialog, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
    gtk_widget_show(dialog);
}

}  // namespace window

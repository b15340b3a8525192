// How the window's single-line boxes behave on a GTK 3 desktop: one line of what is pasted,
// a double-click's run, selection once the focus is told (desktop.h).
#include <gtk/gtk.h>

#include "window/desktop.h"
#include "window/gtk_widget.h"
#include "window/text_box.h"

namespace window {
namespace {

// The place, in characters, of the character of `entry` shown at the screen's `x` (the last
// one when `x` lies beyond the text), or -1 when it shows no text.
long CharacterAt(GtkEntry* entry, int x) {
    GtkWidget* widget = GTK_WIDGET(entry);
    const char* text = gtk_entry_get_text(entry);
    if (!*text) return -1;
    // The entry draws on its parent's window at its allocation; its layout stands at the
    // offsets it reports (its scrolling included).
    int originX = 0, originY = 0, layoutX = 0, layoutY = 0;
    gdk_window_get_origin(gtk_widget_get_window(widget), &originX, &originY);
    GtkAllocation allocation;
    gtk_widget_get_allocation(widget, &allocation);
    gtk_entry_get_layout_offsets(entry, &layoutX, &layoutY);
    const int inLayout = x - originX - allocation.x - layoutX;
    int index = 0, trailing = 0;
    pango_layout_xy_to_index(gtk_entry_get_layout(entry), inLayout * PANGO_SCALE, 0, &index,
                             &trailing);
    const gint byte = gtk_entry_layout_index_to_text_index(entry, index);
    return g_utf8_pointer_to_offset(text, text + byte);
}

// On the press that GDK reports as a double-click, after GTK has selected its word. GTK reads
// triple-clicks itself and selects the line; wxWidgets would report those as double-clicks
// too, and wxTextCtrl::HitTest counts UTF-8 bytes, so this is done here.
gboolean OnButtonPress(GtkWidget* widget, GdkEventButton* event, gpointer data) {
    if (event->type != GDK_2BUTTON_PRESS || event->button != GDK_BUTTON_PRIMARY) return FALSE;
    const long position = CharacterAt(GTK_ENTRY(widget), static_cast<int>(event->x_root));
    if (position < 0) return FALSE;
    auto* box = static_cast<wxTextCtrl*>(data);
    const auto [first, last] = RunAround(box->GetValue(), position);
    box->SetSelection(first, last);
    return TRUE;
}

// Whether the focus being taken comes from a click or a touch on it.
bool FocusFromPointer() {
    GdkEvent* event = gtk_get_current_event();
    if (!event) return false;
    const GdkEventType type = event->type;
    gdk_event_free(event);
    return type == GDK_BUTTON_PRESS || type == GDK_2BUTTON_PRESS || type == GDK_3BUTTON_PRESS ||
           type == GDK_TOUCH_BEGIN;
}

// A box that took the focus, and where its caret and selection stood then.
struct Focused {
    GtkWidget* widget;
    gint cursor;
    gint bound;
};

Focused Caret(GtkWidget* widget) {
    Focused now{widget, 0, 0};
    g_object_get(widget, "cursor-position", &now.cursor, "selection-bound", &now.bound, nullptr);
    return now;
}

// Selects all of the box's text, unless it has lost the focus or its caret has been moved
// since it took the focus (by a key pressed meanwhile, or by the program): that stays.
gboolean SelectAllOnceFocused(gpointer data) {
    auto* focused = static_cast<Focused*>(data);
    GtkWidget* widget = focused->widget;
    const Focused now = Caret(widget);
    if (gtk_widget_has_focus(widget) && now.cursor == focused->cursor &&
        now.bound == focused->bound)
        gtk_editable_select_region(GTK_EDITABLE(widget), 0, -1);
    g_object_unref(widget);
    delete focused;
    return G_SOURCE_REMOVE;
}

// In place of GtkEntry's own focus handling, which selects the text between the two focus
// notifications that GTK's accessibility sends (the focus state at once, the focus tracker
// from an idle callback): a screen reader takes the caret move in between for the focus and
// says only the selection. The box takes the focus without selecting, and selects its text
// once both notifications are out, as the desktop's setting asks; a click places the caret
// where it falls, as it always did.
void OnGrabFocus(GtkWidget* widget, gpointer) {
    // A box that has the focus already changes nothing that a screen reader is told: GTK's own
    // handling stays.
    if (gtk_widget_has_focus(widget)) return;
    g_signal_stop_emission_by_name(widget, "grab-focus");
    gtk_entry_grab_focus_without_selecting(GTK_ENTRY(widget));
    if (!gtk_editable_get_editable(GTK_EDITABLE(widget)) || FocusFromPointer()) return;
    gboolean selectOnFocus = FALSE;
    g_object_get(gtk_widget_get_settings(widget), "gtk-entry-select-on-focus", &selectOnFocus,
                 nullptr);
    if (!selectOnFocus) return;
    g_object_ref(widget);
    g_idle_add_full(G_PRIORITY_LOW, SelectAllOnceFocused, new Focused(Caret(widget)), nullptr);
}

}  // namespace

void KeepFirstLineOnly(wxTextCtrl* box) {
    GtkWidget* widget = Widget(box);
    if (GTK_IS_ENTRY(widget)) g_object_set(widget, "truncate-multiline", TRUE, nullptr);
}

void SelectRunOnDoubleClick(wxTextCtrl* box) {
    GtkWidget* widget = Widget(box);
    if (GTK_IS_ENTRY(widget))
        g_signal_connect(widget, "button-press-event", G_CALLBACK(OnButtonPress), box);
}

void SelectAfterFocus(wxTextCtrl* box) {
    GtkWidget* widget = Widget(box);
    if (GTK_IS_ENTRY(widget))
        g_signal_connect(widget, "grab-focus", G_CALLBACK(OnGrabFocus), nullptr);
}

}  // namespace window

// The window on a GTK 3 desktop.
#include <gtk/gtk-a11y.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <set>
#include <utility>
#include <vector>

#include "window/desktop.h"
#include "window/wx_text.h"

namespace window {
namespace {

GtkWidget* Widget(const wxWindow* window) { return window->GetHandle(); }

// The mark of a widget left out of the accessibility tree.
GQuark HiddenQuark() {
    static const GQuark quark = g_quark_from_static_string("tessvarn-hidden-from-screen-readers");
    return quark;
}

bool IsHidden(GtkWidget* widget) {
    return g_object_get_qdata(G_OBJECT(widget), HiddenQuark()) != nullptr;
}

// The children of `container` that screen readers see, in the container's order.
std::vector<GtkWidget*> ShownChildren(GtkWidget* container) {
    std::vector<GtkWidget*> shown;
    GList* children = gtk_container_get_children(GTK_CONTAINER(container));
    for (GList* c = children; c; c = c->next)
        if (!IsHidden(GTK_WIDGET(c->data))) shown.push_back(GTK_WIDGET(c->data));
    g_list_free(children);
    return shown;
}

// A container's accessible object that leaves its marked children out. GTK's own lists every
// child widget; this one is GTK's in all else. Each child it hands out gets it as its parent,
// so that the child's index in its parent is counted among the same children. `shown` holds
// the shown children as last told, to tell where a removed one stood.
struct ShownChildrenAccessible {
    GtkContainerAccessible parent;
    std::vector<GtkWidget*>* shown;
};
struct ShownChildrenAccessibleClass {
    GtkContainerAccessibleClass parent_class;
};

G_DEFINE_TYPE(ShownChildrenAccessible, shown_children_accessible, GTK_TYPE_CONTAINER_ACCESSIBLE)

ShownChildrenAccessible* Self(gpointer accessible) {
    return G_TYPE_CHECK_INSTANCE_CAST(accessible, shown_children_accessible_get_type(),
                                      ShownChildrenAccessible);
}

void shown_children_accessible_init(ShownChildrenAccessible* self) {
    self->shown = new std::vector<GtkWidget*>;
}

void Finalize(GObject* object) {
    delete Self(object)->shown;
    G_OBJECT_CLASS(shown_children_accessible_parent_class)->finalize(object);
}

void Initialize(AtkObject* accessible, gpointer widget) {
    ATK_OBJECT_CLASS(shown_children_accessible_parent_class)->initialize(accessible, widget);
    *Self(accessible)->shown = ShownChildren(GTK_WIDGET(widget));
}

gint ShownChildCount(AtkObject* accessible) {
    GtkWidget* widget = gtk_accessible_get_widget(GTK_ACCESSIBLE(accessible));
    return widget ? static_cast<gint>(ShownChildren(widget).size()) : 0;
}

AtkObject* RefShownChild(AtkObject* accessible, gint index) {
    GtkWidget* widget = gtk_accessible_get_widget(GTK_ACCESSIBLE(accessible));
    if (!widget || index < 0) return nullptr;
    const std::vector<GtkWidget*> shown = ShownChildren(widget);
    if (static_cast<std::size_t>(index) >= shown.size()) return nullptr;
    AtkObject* child = gtk_widget_get_accessible(shown[static_cast<std::size_t>(index)]);
    if (child->accessible_parent != accessible) atk_object_set_parent(child, accessible);
    return ATK_OBJECT(g_object_ref(child));
}

gint IndexIn(const std::vector<GtkWidget*>& children, GtkWidget* child) {
    const auto found = std::find(children.begin(), children.end(), child);
    return found == children.end() ? -1 : static_cast<gint>(found - children.begin());
}

// Added and removed children are told by their place among the shown ones; a hidden child's
// coming and going is not told.
gint ChildAdded(GtkContainer* container, GtkWidget* child, gpointer accessible) {
    std::vector<GtkWidget*>& shown = *Self(accessible)->shown;
    shown = ShownChildren(GTK_WIDGET(container));
    if (IsHidden(child)) return 1;
    g_signal_emit_by_name(accessible, "children-changed::add", IndexIn(shown, child),
                          gtk_widget_get_accessible(child), nullptr);
    return 1;
}

gint ChildRemoved(GtkContainer* container, GtkWidget* child, gpointer accessible) {
    std::vector<GtkWidget*>& shown = *Self(accessible)->shown;
    const gint index = IndexIn(shown, child);
    shown = ShownChildren(GTK_WIDGET(container));
    if (index >= 0)
        g_signal_emit_by_name(accessible, "children-changed::remove", index,
                              gtk_widget_get_accessible(child), nullptr);
    return 1;
}

void shown_children_accessible_class_init(ShownChildrenAccessibleClass* klass) {
    G_OBJECT_CLASS(klass)->finalize = Finalize;
    AtkObjectClass* atk = ATK_OBJECT_CLASS(klass);
    atk->initialize = Initialize;
    atk->get_n_children = ShownChildCount;
    atk->ref_child = RefShownChild;
    GtkContainerAccessibleClass* container = GTK_CONTAINER_ACCESSIBLE_CLASS(klass);
    container->add_gtk = ChildAdded;
    container->remove_gtk = ChildRemoved;
}

// Every container of `container`'s type gets the accessible objects above from now on: GTK
// chooses an accessible type per widget class, not per widget. Those without marked children
// look the same as before.
void UseShownChildrenAccessible(GtkWidget* container) {
    static std::set<GType> done;
    const GType type = G_TYPE_FROM_INSTANCE(container);
    if (!done.insert(type).second) return;
    gtk_widget_class_set_accessible_type(GTK_WIDGET_GET_CLASS(container),
                                         shown_children_accessible_get_type());
}

}  // namespace

double PixelsPerInch() {
    const double resolution = gdk_screen_get_resolution(gdk_screen_get_default());
    return resolution > 0 ? resolution : 96.0;
}

void KeepFirstLineOnly(wxTextCtrl* box) {
    GtkWidget* widget = Widget(box);
    if (GTK_IS_ENTRY(widget)) g_object_set(widget, "truncate-multiline", TRUE, nullptr);
}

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

void SelectRunOnDoubleClick(wxTextCtrl* box) {
    GtkWidget* widget = Widget(box);
    if (GTK_IS_ENTRY(widget))
        g_signal_connect(widget, "button-press-event", G_CALLBACK(OnButtonPress), box);
}

void NameForScreenReaders(wxWindow* control, const wxString& name, wxWindow* label) {
    AtkObject* accessible = gtk_widget_get_accessible(Widget(control));
    atk_object_set_name(accessible, name.utf8_str());
    if (!label) return;
    GtkWidget* labelWidget = Widget(label);
    if (GTK_IS_FRAME(labelWidget)) labelWidget = gtk_frame_get_label_widget(GTK_FRAME(labelWidget));
    if (!labelWidget) return;
    AtkObject* labelAccessible = gtk_widget_get_accessible(labelWidget);
    atk_object_add_relationship(accessible, ATK_RELATION_LABELLED_BY, labelAccessible);
    atk_object_add_relationship(labelAccessible, ATK_RELATION_LABEL_FOR, accessible);
}

void HideFromScreenReaders(wxWindow* window) {
    GtkWidget* widget = Widget(window);
    g_object_set_qdata(G_OBJECT(widget), HiddenQuark(), GINT_TO_POINTER(1));
    if (GtkWidget* parent = gtk_widget_get_parent(widget); parent && GTK_IS_CONTAINER(parent))
        UseShownChildrenAccessible(parent);
}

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

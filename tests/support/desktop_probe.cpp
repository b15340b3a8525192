/*
 * Lets tests examine a live GTK window: its accessibility tree, the pointer shown at a point, the
 * keyboard focus, and where controls and characters lie on the screen. ShownPointerAt and
 * TabThrough act on the desktop and then wait for the effect; the others only read. MiddleOf and
 * CharacterOnScreen give screen coordinates, which is what ShownPointerAt takes. ATK objects and
 * cursors are returned without a reference for the caller, who must not unref them.
 */
#include "desktop_probe.h"

#include <gtk/gtk.h>
#include <wx/uiaction.h>

#include "gui_test.h"

namespace tessvarn_test {
namespace {

// Appends depth first, each node before its own children, so the tree reads in the order of the
// hierarchy.
void Walk(AtkObject* parent, int depth, std::vector<AccessibleNode>& tree) {
    // Deeper than any window of ours nests; a cycle would end here.
    if (depth > 32) return;
    const int count = atk_object_get_n_accessible_children(parent);
    for (int i = 0; i < count; ++i) {
        AtkObject* child = atk_object_ref_accessible_child(parent, i);
        if (!child) continue;
        // Records both the index under which the parent lists the child and the one the child
        // reports for itself, so that a test can compare them.
        tree.push_back({child, parent, i, atk_object_get_index_in_parent(child)});
        Walk(child, depth + 1, tree);
        // Drops the reference taken by atk_object_ref_accessible_child, only after the subtree has
        // been walked with this child as parent.
        g_object_unref(child);
    }
}

}  // namespace

// The window's own accessible is not a node; it appears only as the parent of the first level.
std::vector<AccessibleNode> AccessibleTree(wxWindow* top) {
    std::vector<AccessibleNode> tree;
    Walk(gtk_widget_get_accessible(top->GetHandle()), 0, tree);
    return tree;
}

bool Holds(const std::vector<AccessibleNode>& tree, AtkObject* object) {
    for (const AccessibleNode& node : tree)
        if (node.object == object) return true;
    return false;
}

AtkObject* AccessibleOf(wxWindow* control) {
    GtkWidget* widget = control->GetHandle();
    // For a GTK frame the label widget stands in, so the result is the label's accessible and not
    // the frame's.
    if (GTK_IS_FRAME(widget)) widget = gtk_frame_get_label_widget(GTK_FRAME(widget));
    return gtk_widget_get_accessible(widget);
}

std::string NameOf(AtkObject* object) {
    const char* name = atk_object_get_name(object);
    return name ? name : "";
}

// Gives an empty vector when the object has no relation of this type. Only the relation set is
// owned here; the relation and its targets are borrowed from it.
std::vector<AtkObject*> RelationTargets(AtkObject* object, AtkRelationType type) {
    std::vector<AtkObject*> targets;
    AtkRelationSet* relations = atk_object_ref_relation_set(object);
    if (!relations) return targets;
    if (AtkRelation* relation = atk_relation_set_get_relation_by_type(relations, type)) {
        GPtrArray* objects = atk_relation_get_target(relation);
        for (guint i = 0; i < objects->len; ++i)
            targets.push_back(ATK_OBJECT(g_ptr_array_index(objects, i)));
    }
    g_object_unref(relations);
    return targets;
}

GdkCursor* NamedPointer(const char* name) {
    GdkCursor* cursor = gdk_cursor_new_from_name(gdk_display_get_default(), name);
    // The display keeps its own reference to every named pointer it has made.
    if (cursor) g_object_unref(cursor);
    return cursor;
}

GdkCursor* ShownPointerAt(wxPoint screenPoint) {
    GdkDevice* pointer =
        gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default()));
    // Warped as a person moves it: the X server sends the same crossing and motion events.
    gdk_device_warp(pointer, gdk_screen_get_default(), screenPoint.x, screenPoint.y);
    GdkWindow* under = nullptr;
    RunUntil(
        [&] {
            int x = 0, y = 0;
            gdk_device_get_position(pointer, nullptr, &x, &y);
            // Both conditions are needed: the coordinates can be right while GDK knows no window
            // of this program there.
            under = gdk_device_get_window_at_position(pointer, nullptr, nullptr);
            return wxPoint(x, y) == screenPoint && under;
        },
        2s);
    // Let the widgets under it answer the move (GTK entries set their pointer on hover).
    RunFor(50ms);
    // Looked up again, since the window under the pointer may have changed during the wait.
    under = gdk_device_get_window_at_position(pointer, nullptr, nullptr);
    // A GDK window without a pointer of its own shows its parent's, so the nearest ancestor that
    // has one decides.
    for (GdkWindow* w = under; w; w = gdk_window_get_parent(w))
        if (GdkCursor* cursor = gdk_window_get_cursor(w)) return cursor;
    return nullptr;
}

std::string FocusedName(wxWindow* top) {
    GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(top->GetHandle()));
    if (!focus) return "(none)";
    wxWindow* control = wxWindow::FindFocus();
    // When the focused widget is not the control's own handle, such as an inner part of a
    // composite control, the GTK type name is given instead.
    if (control && control->GetHandle() == focus) return control->GetName().utf8_string();
    return G_OBJECT_TYPE_NAME(focus);
}

// Gives one name per press, without the control focused at the start. A press that moves nothing
// repeats the previous name.
std::vector<std::string> TabThrough(wxWindow* top, int presses, bool backward) {
    std::vector<std::string> walked;
    wxUIActionSimulator sim;
    for (int i = 0; i < presses; ++i) {
        // Must be read before the key is sent, or the change could not be recognised.
        GtkWidget* before = gtk_window_get_focus(GTK_WINDOW(top->GetHandle()));
        sim.Char(WXK_TAB, backward ? wxMOD_SHIFT : wxMOD_NONE);
        RunUntil([&] { return gtk_window_get_focus(GTK_WINDOW(top->GetHandle())) != before; }, 2s);
        // Let a control that passes the focus on do so.
        RunFor(20ms);
        walked.push_back(FocusedName(top));
    }
    return walked;
}

wxPoint MiddleOf(wxWindow* control) {
    return control->GetScreenRect().GetPosition() + control->GetSize() / 2;
}

wxPoint CharacterOnScreen(wxWindow* box, long index) {
    GtkEntry* entry = GTK_ENTRY(box->GetHandle());
    const char* text = gtk_entry_get_text(entry);
    // Pango counts bytes while index counts characters: in "下载x", index 2 becomes byte 6. The
    // index must lie within the text, as the conversion does not check it.
    const auto byte = static_cast<gint>(g_utf8_offset_to_pointer(text, index) - text);
    PangoRectangle cell;
    pango_layout_index_to_pos(gtk_entry_get_layout(entry),
                              gtk_entry_text_index_to_layout_index(entry, byte), &cell);
    int x = 0, y = 0;
    gtk_entry_get_layout_offsets(entry, &x, &y);
    GtkAllocation allocation;
    gtk_widget_get_allocation(GTK_WIDGET(entry), &allocation);
    int originX = 0, originY = 0;
    gdk_window_get_origin(gtk_widget_get_window(GTK_WIDGET(entry)), &originX, &originY);
    // The entry draws in its parent's window, so its allocation is added to that window's origin.
    // Pango units are 1024 to the pixel: a cell at 10240 and 8192 wide has its middle at 14
    // pixels.
    return wxPoint(originX + allocation.x + x + (cell.x + cell.width / 2) / PANGO_SCALE,
                   originY + allocation.y + y + (cell.y + cell.height / 2) / PANGO_SCALE);
}

}  // namespace tessvarn_test

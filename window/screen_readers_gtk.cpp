// What screen readers see of the window on a GTK 3 desktop: names and labels, groups, and
// controls left out (desktop.h).
#include <gtk/gtk-a11y.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "window/desktop.h"
#include "window/gtk_widget.h"

namespace window {
namespace {

// The mark of a widget left out of the accessibility tree.
GQuark HiddenQuark() {
    static const GQuark quark = g_quark_from_static_string("tessvarn-hidden-from-screen-readers");
    return quark;
}

bool IsHidden(GtkWidget* widget) {
    return g_object_get_qdata(G_OBJECT(widget), HiddenQuark()) != nullptr;
}

// A group that screen readers see around some children of one container (GroupForScreenReaders):
// its members in order, its caption first, and its accessible object once asked for.
struct Group {
    std::vector<GtkWidget*> members;
    std::string name;
    AtkObject* accessible = nullptr;
};

// The mark of a group's member: the group's caption widget, on which the group hangs.
GQuark GroupQuark() {
    static const GQuark quark = g_quark_from_static_string("tessvarn-screen-reader-group");
    return quark;
}

GQuark CaptionQuark() {
    static const GQuark quark = g_quark_from_static_string("tessvarn-screen-reader-caption");
    return quark;
}

Group* GroupOf(GtkWidget* caption) {
    return static_cast<Group*>(g_object_get_qdata(G_OBJECT(caption), GroupQuark()));
}

GtkWidget* CaptionOf(GtkWidget* member) {
    return static_cast<GtkWidget*>(g_object_get_qdata(G_OBJECT(member), CaptionQuark()));
}

// The children of `container` that screen readers see, in the container's order: a group
// stands, as its caption widget, where its first member stands, and its members stand in it.
std::vector<GtkWidget*> ShownChildren(GtkWidget* container) {
    std::vector<GtkWidget*> shown;
    GList* children = gtk_container_get_children(GTK_CONTAINER(container));
    for (GList* c = children; c; c = c->next) {
        GtkWidget* child = GTK_WIDGET(c->data);
        if (IsHidden(child)) continue;
        if (GtkWidget* caption = CaptionOf(child)) child = caption;
        if (std::find(shown.begin(), shown.end(), child) == shown.end()) shown.push_back(child);
    }
    g_list_free(children);
    return shown;
}

AtkObject* GroupAccessible(GtkWidget* caption, AtkObject* parent);

// What screen readers get for a shown child: its own accessible object, or its group's.
AtkObject* ShownAccessible(GtkWidget* child, AtkObject* parent) {
    return GroupOf(child) ? GroupAccessible(child, parent) : gtk_widget_get_accessible(child);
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
    AtkObject* child = ShownAccessible(shown[static_cast<std::size_t>(index)], accessible);
    if (child->accessible_parent != accessible) atk_object_set_parent(child, accessible);
    return ATK_OBJECT(g_object_ref(child));
}

gint IndexIn(const std::vector<GtkWidget*>& children, GtkWidget* child) {
    const auto found = std::find(children.begin(), children.end(), child);
    return found == children.end() ? -1 : static_cast<gint>(found - children.begin());
}

// Added and removed children are told by their place among the shown ones; a hidden or
// grouped child's coming and going is not told.
gint ChildAdded(GtkContainer* container, GtkWidget* child, gpointer accessible) {
    std::vector<GtkWidget*>& shown = *Self(accessible)->shown;
    shown = ShownChildren(GTK_WIDGET(container));
    if (IsHidden(child) || CaptionOf(child)) return 1;
    g_signal_emit_by_name(accessible, "children-changed::add", IndexIn(shown, child),
                          gtk_widget_get_accessible(child), nullptr);
    return 1;
}

gint ChildRemoved(GtkContainer* container, GtkWidget* child, gpointer accessible) {
    std::vector<GtkWidget*>& shown = *Self(accessible)->shown;
    const gint index = CaptionOf(child) ? -1 : IndexIn(shown, child);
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

// The accessible object of a group: a panel, as GTK makes of a frame, named by its caption and
// labelled by it, holding its members' own objects; it stands where its container lists it and
// covers what its members cover on the screen.
struct GroupObject {
    AtkObject parent;
    Group* group;
};
struct GroupObjectClass {
    AtkObjectClass parent_class;
};

void group_object_component_init(AtkComponentIface* iface);

G_DEFINE_TYPE_WITH_CODE(GroupObject, group_object, ATK_TYPE_OBJECT,
                        G_IMPLEMENT_INTERFACE(ATK_TYPE_COMPONENT, group_object_component_init))

Group* GroupIn(gpointer object) {
    return G_TYPE_CHECK_INSTANCE_CAST(object, group_object_get_type(), GroupObject)->group;
}

void group_object_init(GroupObject* self) { self->group = nullptr; }

gint GroupChildCount(AtkObject* object) {
    Group* group = GroupIn(object);
    return group ? static_cast<gint>(group->members.size()) : 0;
}

AtkObject* RefGroupMember(AtkObject* object, gint index) {
    Group* group = GroupIn(object);
    if (!group || index < 0 || static_cast<std::size_t>(index) >= group->members.size())
        return nullptr;
    AtkObject* child = gtk_widget_get_accessible(group->members[static_cast<std::size_t>(index)]);
    if (child->accessible_parent != object) atk_object_set_parent(child, object);
    return ATK_OBJECT(g_object_ref(child));
}

gint GroupIndexInParent(AtkObject* object) {
    AtkObject* parent = object->accessible_parent;
    if (!parent) return -1;
    const gint count = atk_object_get_n_accessible_children(parent);
    for (gint i = 0; i < count; ++i) {
        AtkObject* child = atk_object_ref_accessible_child(parent, i);
        const bool found = child == object;
        if (child) g_object_unref(child);
        if (found) return i;
    }
    return -1;
}

// Shown, and enabled, as its caption is.
AtkStateSet* RefGroupStates(AtkObject* object) {
    AtkStateSet* states = atk_state_set_new();
    Group* group = GroupIn(object);
    if (!group || group->members.empty()) return states;
    GtkWidget* caption = group->members.front();
    atk_state_set_add_state(states, ATK_STATE_ENABLED);
    atk_state_set_add_state(states, ATK_STATE_SENSITIVE);
    if (gtk_widget_get_visible(caption)) atk_state_set_add_state(states, ATK_STATE_VISIBLE);
    if (gtk_widget_get_mapped(caption)) atk_state_set_add_state(states, ATK_STATE_SHOWING);
    return states;
}

void GroupExtents(AtkComponent* component, gint* x, gint* y, gint* width, gint* height,
                  AtkCoordType coords) {
    *x = *y = *width = *height = 0;
    Group* group = GroupIn(component);
    if (!group) return;
    bool first = true;
    gint left = 0, top = 0, right = 0, bottom = 0;
    for (GtkWidget* member : group->members) {
        gint mx = 0, my = 0, mw = 0, mh = 0;
        atk_component_get_extents(ATK_COMPONENT(gtk_widget_get_accessible(member)), &mx, &my, &mw,
                                  &mh, coords);
        if (mw <= 0 || mh <= 0) continue;
        left = first ? mx : std::min(left, mx);
        top = first ? my : std::min(top, my);
        right = first ? mx + mw : std::max(right, mx + mw);
        bottom = first ? my + mh : std::max(bottom, my + mh);
        first = false;
    }
    *x = left;
    *y = top;
    *width = right - left;
    *height = bottom - top;
}

void group_object_component_init(AtkComponentIface* iface) { iface->get_extents = GroupExtents; }

void group_object_class_init(GroupObjectClass* klass) {
    AtkObjectClass* atk = ATK_OBJECT_CLASS(klass);
    atk->get_n_children = GroupChildCount;
    atk->ref_child = RefGroupMember;
    atk->get_index_in_parent = GroupIndexInParent;
    atk->ref_state_set = RefGroupStates;
}

AtkObject* GroupAccessible(GtkWidget* caption, AtkObject* parent) {
    Group* group = GroupOf(caption);
    if (!group->accessible) {
        AtkObject* object = ATK_OBJECT(g_object_new(group_object_get_type(), nullptr));
        G_TYPE_CHECK_INSTANCE_CAST(object, group_object_get_type(), GroupObject)->group = group;
        atk_object_set_role(object, ATK_ROLE_PANEL);
        atk_object_set_name(object, group->name.c_str());
        atk_object_set_parent(object, parent);
        AtkObject* label = gtk_widget_get_accessible(caption);
        atk_object_add_relationship(object, ATK_RELATION_LABELLED_BY, label);
        atk_object_add_relationship(label, ATK_RELATION_LABEL_FOR, object);
        group->accessible = object;
    }
    return group->accessible;
}

void FreeGroup(gpointer data) {
    auto* group = static_cast<Group*>(data);
    if (group->accessible) {
        G_TYPE_CHECK_INSTANCE_CAST(group->accessible, group_object_get_type(), GroupObject)->group =
            nullptr;
        g_object_unref(group->accessible);
    }
    delete group;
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

void GroupForScreenReaders(wxWindow* caption, const std::vector<wxWindow*>& members) {
    GtkWidget* captionWidget = Widget(caption);
    auto* group = new Group;
    group->name = caption->GetLabel().utf8_string();
    group->members.push_back(captionWidget);
    for (wxWindow* member : members) group->members.push_back(Widget(member));
    for (GtkWidget* member : group->members)
        g_object_set_qdata(G_OBJECT(member), CaptionQuark(), captionWidget);
    g_object_set_qdata_full(G_OBJECT(captionWidget), GroupQuark(), group, FreeGroup);
    if (GtkWidget* parent = gtk_widget_get_parent(captionWidget);
        parent && GTK_IS_CONTAINER(parent))
        UseShownChildrenAccessible(parent);
}

void HideFromScreenReaders(wxWindow* window) {
    GtkWidget* widget = Widget(window);
    g_object_set_qdata(G_OBJECT(widget), HiddenQuark(), GINT_TO_POINTER(1));
    if (GtkWidget* parent = gtk_widget_get_parent(widget); parent && GTK_IS_CONTAINER(parent))
        UseShownChildrenAccessible(parent);
}

}  // namespace window

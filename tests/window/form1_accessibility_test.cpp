// What a screen reader finds of the window, read through ATK in the process as the desktop's
// accessibility bridge reads it: each box by its caption and labelled by its label, the button
// by its caption, the four rows in a group named 下载地址, neither the drawn lines nor the
// browser's place, and one clean focus change for each Tab. The hidden page on the real
// engine is in tests/browser; the real screen reader, tests/browser/screen_reader_test.cpp.
#include <gtk/gtk.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "desktop_probe.h"
#include "form1_fixture.h"

namespace tessvarn_test {
namespace {

class AccessibilityTest : public Form1Test {
  protected:
    void SetUp() override {
        Form1Test::SetUp();
        m_tree = AccessibleTree(m_form);
    }
    AtkObject* Of(const char* name) const { return AccessibleOf(Control(name)); }

    std::vector<AccessibleNode> m_tree;
};

TEST_F(AccessibilityTest, EachBoxIsNamedByItsCaptionAndLabelledByItsLabel) {
    const struct {
        const char* box;
        const char* name;
        const char* label;
    } boxes[] = {
        {"Text1", "网页地址", "Frame1"}, {"Text2", "普通下载", "Label1"},
        {"Text3", "迅雷下载", "Label2"}, {"Text4", "快车下载", "Label3"},
        {"Text5", "旋风下载", "Label4"},
    };
    for (const auto& b : boxes) {
        SCOPED_TRACE(b.box);
        AtkObject* box = Of(b.box);
        AtkObject* label = Of(b.label);
        ASSERT_TRUE(Holds(m_tree, box));
        EXPECT_TRUE(Holds(m_tree, label));
        EXPECT_EQ(atk_object_get_role(box), ATK_ROLE_TEXT);
        EXPECT_EQ(NameOf(box), b.name);
        EXPECT_EQ(NameOf(label), b.name) << "the label reads as the box's name";
        EXPECT_EQ(RelationTargets(box, ATK_RELATION_LABELLED_BY), std::vector{label});
        EXPECT_EQ(RelationTargets(label, ATK_RELATION_LABEL_FOR), std::vector{box});
    }
    AtkObject* button = Of("Command1");
    EXPECT_TRUE(Holds(m_tree, button));
    EXPECT_EQ(atk_object_get_role(button), ATK_ROLE_PUSH_BUTTON);
    EXPECT_EQ(NameOf(button), "解析");
}

// Nothing a screen reader reads out is a text box without a name.
TEST_F(AccessibilityTest, NoBoxIsNameless) {
    int boxes = 0;
    for (const AccessibleNode& node : m_tree) {
        if (atk_object_get_role(node.object) != ATK_ROLE_TEXT) continue;
        ++boxes;
        EXPECT_NE(NameOf(node.object), "");
    }
    EXPECT_EQ(boxes, 5);
}

TEST_F(AccessibilityTest, TheLinesAndTheBrowsersPlaceAreNotInTheTree) {
    for (const char* name : {"Line1", "Line2", "Line3", "Line4", "Line5", "WebBrowser1"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(Holds(m_tree, Of(name)));
    }
    // All else of the client area is there.
    for (const char* name :
         {"Text1", "Text2", "Text3", "Text4", "Text5", "Command1", "Frame1", "Label1", "Label2",
          "Label3", "Label4", "Label5", "Label6", "Label7"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(Holds(m_tree, Of(name)));
    }
}

// Each object says it is where its parent lists it, so that a screen reader moving from one
// object to the next finds the same tree.
TEST_F(AccessibilityTest, EveryObjectKnowsItsPlaceInTheTree) {
    ASSERT_FALSE(m_tree.empty());
    for (const AccessibleNode& node : m_tree) {
        SCOPED_TRACE(NameOf(node.object) + " (" + G_OBJECT_TYPE_NAME(node.object) + ")");
        EXPECT_EQ(atk_object_get_parent(node.object), node.parent);
        EXPECT_EQ(node.indexInParent, node.index);
    }
}

std::vector<AtkObject*> ChildrenOf(AtkObject* object) {
    std::vector<AtkObject*> children;
    for (int i = 0; i < atk_object_get_n_accessible_children(object); ++i) {
        AtkObject* child = atk_object_ref_accessible_child(object, i);
        children.push_back(child);
        if (child) g_object_unref(child);
    }
    return children;
}

// Label5 and the four rows are drawn in one box: a screen reader finds one group, named by
// Label5 and labelled by it, that holds Label5 and each row's label and box, in reading order,
// and covers them on the screen; Frame1's row stands outside it.
TEST_F(AccessibilityTest, TheFourRowsAreAGroupNamedByLabel5) {
    AtkObject* group = nullptr;
    for (const AccessibleNode& node : m_tree) {
        if (NameOf(node.object) != "下载地址" || node.object == Of("Label5")) continue;
        EXPECT_EQ(group, nullptr) << "a second group";
        group = node.object;
    }
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(atk_object_get_role(group), ATK_ROLE_PANEL);
    std::vector<AtkObject*> members;
    for (const char* name :
         {"Label5", "Label1", "Text2", "Label2", "Text3", "Label3", "Text4", "Label4", "Text5"})
        members.push_back(Of(name));
    EXPECT_EQ(ChildrenOf(group), members);
    EXPECT_EQ(RelationTargets(group, ATK_RELATION_LABELLED_BY), std::vector{Of("Label5")});
    EXPECT_EQ(RelationTargets(Of("Label5"), ATK_RELATION_LABEL_FOR), std::vector{group});
    EXPECT_EQ(atk_object_get_parent(group), atk_object_get_parent(Of("Text1")));
    for (const char* name : {"Text1", "Command1", "Label6", "Label7"}) {
        SCOPED_TRACE(name);
        EXPECT_NE(atk_object_get_parent(Of(name)), group);
    }

    AtkStateSet* states = atk_object_ref_state_set(group);
    EXPECT_TRUE(atk_state_set_contains_state(states, ATK_STATE_SHOWING));
    EXPECT_TRUE(atk_state_set_contains_state(states, ATK_STATE_VISIBLE));
    g_object_unref(states);
    gint x = 0, y = 0, width = 0, height = 0;
    atk_component_get_extents(ATK_COMPONENT(group), &x, &y, &width, &height, ATK_XY_SCREEN);
    for (AtkObject* member : members) {
        SCOPED_TRACE(NameOf(member));
        gint mx = 0, my = 0, mw = 0, mh = 0;
        atk_component_get_extents(ATK_COMPONENT(member), &mx, &my, &mw, &mh, ATK_XY_SCREEN);
        ASSERT_GT(mw, 0);
        EXPECT_TRUE(mx >= x && my >= y && mx + mw <= x + width && my + mh <= y + height);
    }
}

// Everything a screen reader is told about the focus and the caret, as "what control": the
// focus state set (GTK tells it twice for each move, once at once and once from an idle
// callback), caret moves and selection changes.
class FocusEventsTest : public AccessibilityTest {
  protected:
    void SetUp() override {
        AccessibilityTest::SetUp();
        for (const char* name : {"Text1", "Text2", "Text3", "Text4", "Text5", "Command1"}) {
            AtkObject* object = Of(name);
            m_names[object] = name;
            m_handlers.emplace_back(
                object, g_signal_connect(object, "state-change", G_CALLBACK(StateChanged), this));
            if (!ATK_IS_TEXT(object)) continue;
            m_handlers.emplace_back(
                object, g_signal_connect(object, "text-caret-moved", G_CALLBACK(CaretMoved), this));
            m_handlers.emplace_back(object, g_signal_connect(object, "text-selection-changed",
                                                             G_CALLBACK(SelectionChanged), this));
        }
    }
    void TearDown() override {
        for (const auto& [object, handler] : m_handlers)
            g_signal_handler_disconnect(object, handler);
        AccessibilityTest::TearDown();
    }

    void Told(AtkObject* object, const std::string& what) {
        const auto found = m_names.find(object);
        if (found != m_names.end()) m_told.push_back(what + " " + found->second);
    }
    static void StateChanged(AtkObject* object, gchar* state, gboolean set, gpointer self) {
        if (set && std::string(state) == "focused")
            static_cast<FocusEventsTest*>(self)->Told(object, "focus");
    }
    static void CaretMoved(AtkObject* object, gint, gpointer self) {
        static_cast<FocusEventsTest*>(self)->Told(object, "caret");
    }
    static void SelectionChanged(AtkObject* object, gpointer self) {
        static_cast<FocusEventsTest*>(self)->Told(object, "selection");
    }
    std::map<AtkObject*, std::string> m_names;
    std::vector<std::pair<AtkObject*, gulong>> m_handlers;
    std::vector<std::string> m_told;
};

// Each Tab and Shift+Tab onto a box that holds text is one focus change, all its notifications
// out before the caret moves: a caret move in between is taken by a screen reader for the
// focus, which then says only the selection, not the caption. The box's text is then selected
// whole, as the desktop asks, ready to be copied.
TEST_F(FocusEventsTest, EachTabIsOneFocusChangeBeforeTheCaretMoves) {
    Find<wxTextCtrl>(m_form, "Text1")->SetValue("http://pan.example/s/1?baidu");
    Find<wxTextCtrl>(m_form, "Text2")->SetValue("http://a.example/f.zip");
    RunFor(50ms);
    for (bool backward : {false, true}) {
        for (int press = 0; press < 6; ++press) {
            m_told.clear();
            const std::string stop = TabThrough(m_form, 1, backward).back();
            SCOPED_TRACE(stop + (backward ? " (Shift+Tab)" : " (Tab)"));
            // The selection comes once the event loop is idle: on a busy machine (or under
            // AddressSanitizer) that may take a while.
            if (stop != "Command1") {
                auto* box = Find<wxTextCtrl>(m_form, stop.c_str());
                RunUntil(
                    [box] {
                        long from = -1, to = -1;
                        box->GetSelection(&from, &to);
                        return from == 0 && to == box->GetLastPosition() && to > 0;
                    },
                    5s);
            }
            RunFor(100ms);
            std::vector<std::string> onStop;
            for (const std::string& told : m_told)
                if (told.ends_with(" " + stop)) onStop.push_back(told.substr(0, told.find(' ')));
            ASSERT_FALSE(onStop.empty()) << Joined(m_told);
            EXPECT_EQ(onStop[0], "focus") << Joined(m_told);
            const auto lastFocus = std::find(onStop.rbegin(), onStop.rend(), "focus").base();
            EXPECT_TRUE(std::all_of(onStop.begin(), lastFocus,
                                    [](const std::string& what) { return what == "focus"; }))
                << "the caret moved between the focus notifications: " << Joined(m_told);
            if (stop == "Command1") continue;
            EXPECT_NE(lastFocus, onStop.end()) << "the box's text was not selected";
            long from = -1, to = -1;
            auto* box = Find<wxTextCtrl>(m_form, stop.c_str());
            box->GetSelection(&from, &to);
            EXPECT_EQ(from, 0);
            EXPECT_EQ(to, box->GetLastPosition()) << "the text is not selected whole";
        }
    }
}

// A click into a box places the caret where it falls and selects nothing, also later.
TEST_F(FocusEventsTest, AClickPlacesTheCaretAndSelectsNothing) {
    auto* box = Find<wxTextCtrl>(m_form, "Text4");
    box->ChangeValue("http://a.example/f.zip");
    Focus(Control("Text1"));
    wxUIActionSimulator sim;
    sim.MouseMove(CharacterOnScreen(box, 8));
    RunFor(20ms);
    sim.MouseClick();
    ASSERT_TRUE(RunUntil([&] { return FocusedName(m_form) == "Text4"; }, 2s));
    RunFor(300ms);
    long from = -1, to = -1;
    box->GetSelection(&from, &to);
    EXPECT_EQ(from, to) << "selected " << from << " to " << to;
    EXPECT_GT(from, 0);
}

}  // namespace
}  // namespace tessvarn_test

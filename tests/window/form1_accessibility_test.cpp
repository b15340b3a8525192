// What a screen reader finds of the window, read through ATK in the process as the desktop's
// accessibility bridge reads it: each box by its caption and labelled by its label, the button
// by its caption, and neither the drawn lines nor the browser's place. The hidden page on the
// real engine is in tests/browser.
#include <gtk/gtk.h>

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

}  // namespace
}  // namespace tessvarn_test

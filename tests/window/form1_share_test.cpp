// Form1's share-page wiring over the scripted stand-in browser: what Command1 sends, what the
// window gives the workflow (Text1 as it stands when a document completes) and takes from it
// (Text2 with its change handling), and the pointer a person sees while a page loads. The
// same road on the real engine is in tests/browser.
#include <wx/textctrl.h>
#include <wx/uiaction.h>

#include <memory>
#include <string>
#include <vector>

#include "browser_doubles.h"
#include "desktop_probe.h"
#include "form1_fixture.h"
#include "window/wx_text_conversion.h"

namespace tessvarn_test {
namespace {

class ShareBoxesTest : public Form1Test {
  protected:
    void SetUp() override {
        Form1Test::SetUp();
        m_browser = m_scripted;
        for (int i = 1; i <= 5; ++i) {
            m_text[i] = Find<wxTextCtrl>(m_form, ("Text" + std::to_string(i)).c_str());
            ASSERT_NE(m_text[i], nullptr);
        }
        m_text[2]->Bind(wxEVT_TEXT, [this](wxCommandEvent& event) {
            m_text2History.push_back(U8(event.GetString()));
            event.Skip();
        });
    }

    void Press() { Click(m_form, "Command1"); }

    std::vector<std::string> Boxes() const { return BoxTexts(m_form); }

    ScriptedBrowser* m_browser = nullptr;
    wxTextCtrl* m_text[6] = {};
    std::vector<std::string> m_text2History;
};

// Targets as the engine writes them: percent-encoded, for the window takes only a download
// address.
const std::vector<resolve::Link> kPage = {
    {u"下载", u"http://d.example/1"},
    {u"江苏电信下载", u"http://d.example/jx"},
    {u"下载", u"http://d.example/%E8%BD%AF%E4%BB%B6/2.zip"},
};

TEST_F(ShareBoxesTest, ThePressSendsText1AndTheCompletedPageFillsTheResults) {
    const std::string address = " http://pan.baidu.com/s/1 ?x=下载";
    m_text[1]->SetValue(wxString::FromUTF8(address));
    Press();
    ASSERT_EQ(m_browser->navigations.size(), 1u);
    EXPECT_EQ(m_browser->navigations[0], window::WxToUtf16(wxString::FromUTF8(address)));
    m_browser->page = kPage;
    m_browser->CompleteDocument();
    m_browser->AnswerAll();
    EXPECT_EQ(m_text2History,
              std::vector{std::string("http://d.example/%E8%BD%AF%E4%BB%B6/2.zip")});
    EXPECT_EQ(Boxes(), ResolvedBoxes(address, "http://d.example/%E8%BD%AF%E4%BB%B6/2.zip"));
}

// Text1 is read when the page completes: an edit while it loads empties the results at once
// and decides the row; with no row the page is not even read.
TEST_F(ShareBoxesTest, Text1AsItStandsWhenThePageCompletesDecides) {
    const struct {
        const char* name;
        std::string clicked, edited;
        std::vector<std::string> expected;  // Text2's values after the edit
    } cases[] = {
        {"edited to another row",
         "http://s/?good",
         "http://s/?baidu",
         {"http://d.example/%E8%BD%AF%E4%BB%B6/2.zip"}},
        {"edited to no row", "http://s/?baidu", "http://s/", {}},
        {"edited to a row", "http://s/", "http://s/?1000eb", {"http://d.example/jx"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_text[1]->SetValue(wxString::FromUTF8(c.clicked));
        m_text[2]->SetValue("typed by hand");
        Press();
        m_text[1]->SetValue(wxString::FromUTF8(c.edited));
        for (int i = 2; i <= 5; ++i) EXPECT_TRUE(m_text[i]->IsEmpty()) << "Text" << i;
        m_text2History.clear();
        m_browser->page = kPage;
        m_browser->CompleteDocument();
        EXPECT_EQ(m_browser->open.size(), c.expected.empty() ? 0u : 1u);
        m_browser->AnswerAll();
        EXPECT_EQ(m_text2History, c.expected);
    }
}

// When the page is done with, found or not, the focus goes on from where 解析 was pressed (the
// button, or Enter in Text1) to Text2, whose caption and text a screen reader then reads; a
// focus put elsewhere while the page loaded stays there.
TEST_F(ShareBoxesTest, TheFocusGoesOnToText2WhenThePageIsDoneWith) {
    const struct {
        const char* name;
        const char* from;
        std::vector<resolve::Link> page;
        const char* focus;
    } cases[] = {
        {"pressed, found", "Command1", kPage, "Text2"},
        {"Enter in Text1, found", "Text1", kPage, "Text2"},
        {"pressed, no link", "Command1", {}, "Text2"},
        {"moved on meanwhile", "Text4", kPage, "Text4"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_text[1]->SetValue("http://s/?baidu");
        Focus(Control(c.from));
        Press();
        RunFor(20ms);
        EXPECT_EQ(FocusedName(m_form), c.from) << "before the page is done with";
        m_browser->page = c.page;
        m_browser->CompleteDocument();
        m_browser->AnswerAll();
        RunFor(50ms);
        EXPECT_EQ(FocusedName(m_form), c.focus);
    }
}

TEST_F(ShareBoxesTest, APageThatDoesNotResolveLeavesTheBoxesAsTheyWere) {
    const struct {
        const char* name;
        std::string address;
        std::function<void(ScriptedBrowser&)> outcome;
    } cases[] = {
        {"no qualifying link", "http://s/?kuai",
         [](ScriptedBrowser& b) {
             b.page = kPage;  // no target with "dl"
             b.CompleteDocument();
             b.AnswerAll();
         }},
        {"no links at all", "http://s/?baidu",
         [](ScriptedBrowser& b) {
             b.page = {};
             b.CompleteDocument();
             b.AnswerAll();
         }},
        {"unreadable", "http://s/?baidu",
         [](ScriptedBrowser& b) {
             b.CompleteDocument();
             b.AnswerUnreadable();
         }},
        {"failed load", "http://s/?baidu", [](ScriptedBrowser& b) { b.FailLoad(); }},
        {"empty address", "",
         [](ScriptedBrowser& b) {
             b.page = kPage;
             b.CompleteDocument();
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_text[1]->SetValue(wxString::FromUTF8(c.address));
        m_text[2]->SetValue("typed by hand");
        const auto before = Boxes();
        Press();
        c.outcome(*m_browser);
        EXPECT_EQ(Boxes(), before);
        EXPECT_TRUE(m_browser->open.empty());
    }
}

// Without a browser behind it (the engine can't be opened) a press changes nothing.
TEST_F(ShareBoxesTest, ARefusedPressChangesNothing) {
    m_browser->refuse = true;
    m_text[1]->SetValue("http://s/?baidu");
    m_text[2]->SetValue("typed by hand");
    const auto before = Boxes();
    Press();
    m_browser->CompleteDocument();
    m_browser->AnswerAll();
    EXPECT_EQ(Boxes(), before);
    EXPECT_EQ(ShownPointerAt(MiddleOf(m_text[2])), NamedPointer("text")) << "nothing is loading";
}

// The pointer a person sees over each part of the window.
class PointerTest : public ShareBoxesTest {
  protected:
    struct Place {
        std::string name;
        wxPoint at;
        bool box;  // a text box shows the text pointer of its own
    };

    std::vector<Place> Places() const {
        std::vector<Place> places;
        for (const char* name : {"Text1", "Text2", "Text3", "Text4", "Text5"})
            places.push_back({name, MiddleOf(Control(name)), true});
        for (const char* name : {"Command1", "Label1", "Label4", "Label5", "Label6", "Label7"})
            places.push_back({name, MiddleOf(Control(name)), false});
        wxWindow* frame = Control("Frame1");
        places.push_back(
            {"inside Frame1", frame->GetScreenRect().GetBottomRight() - wxPoint(8, 8), false});
        places.push_back({"the client area", m_form->ClientToScreen(wxPoint(545, 100)), false});
        return places;
    }

    // What shows over every place: the progress pointer while busy, otherwise each place's own.
    void ExpectPointers(bool busy) {
        for (const Place& place : Places()) {
            SCOPED_TRACE(place.name);
            GdkCursor* expected = busy        ? NamedPointer("progress")
                                  : place.box ? NamedPointer("text")
                                              : nullptr;
            EXPECT_EQ(ShownPointerAt(place.at), expected);
        }
    }
};

// From the press until the page completes, fails, or a newer press is refused, the desktop's
// "busy but usable" pointer stands over the whole window, boxes included; the window stays
// usable meanwhile, and afterwards every part shows its own pointer again.
TEST_F(PointerTest, TheWindowShowsThatAPageIsLoading) {
    ASSERT_NE(NamedPointer("progress"), nullptr) << "the cursor theme has no progress pointer";
    const struct {
        const char* name;
        std::function<void()> end;
    } ends[] = {
        {"completes", [this] { m_browser->CompleteDocument(); }},
        {"fails", [this] { m_browser->FailLoad(); }},
        {"a newer press the browser refuses",
         [this] {
             m_browser->refuse = true;
             Press();
             m_browser->refuse = false;
         }},
    };
    wxUIActionSimulator sim;
    for (const auto& end : ends) {
        SCOPED_TRACE(end.name);
        m_text[1]->SetValue("http://s/?baidu");
        ExpectPointers(false);
        Press();
        ExpectPointers(true);
        // Still usable: typed into, a box fills the links, and the pointer stays busy after
        // the box has had the focus and the keyboard.
        Focus(m_text[2]);
        sim.Text("x");
        ASSERT_TRUE(RunUntil([&] { return !m_text[3]->IsEmpty(); }));
        EXPECT_EQ(ShownPointerAt(MiddleOf(m_text[2])), NamedPointer("progress"));
        Press();  // a newer press the browser takes keeps it busy
        EXPECT_EQ(ShownPointerAt(MiddleOf(m_text[4])), NamedPointer("progress"));
        end.end();
        ExpectPointers(false);
    }
}

}  // namespace
}  // namespace tessvarn_test

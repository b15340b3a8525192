// The address boxes at work on the real controls: setting, typing and pasting into Text2,
// editing Text1 and the result boxes, the order in which the nested change handlers run, and
// the links copied out through the clipboard.
#include <gtk/gtk.h>
#include <wx/clipbrd.h>
#include <wx/frame.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>

#include <string>
#include <utility>
#include <vector>

#include "desktop_probe.h"
#include "encoding/link_forms.h"
#include "form1_fixture.h"
#include "window/wx_text_conversion.h"

namespace tessvarn_test {
namespace {

class BoxesTest : public Form1Test {
  protected:
    void SetUp() override {
        Form1Test::SetUp();
        for (int i = 1; i <= 5; ++i) {
            const std::string name = "Text" + std::to_string(i);
            m_text[i] = Find<wxTextCtrl>(m_form, name.c_str());
            ASSERT_NE(m_text[i], nullptr) << name;
        }
    }

    // The three links of `address` as the encoding layer makes them.
    static std::vector<std::string> LinksOf(const wxString& address) {
        const std::u16string units = window::WxToUtf16(address);
        return {encoding::ThunderLink(units), encoding::FlashGetLink(units),
                encoding::QqdlLink(units)};
    }

    std::vector<std::string> Results() const {
        return {U8(m_text[3]->GetValue()), U8(m_text[4]->GetValue()), U8(m_text[5]->GetValue())};
    }

    // Records every change notification of Text2 to Text5, in order, as "TextN=value". The
    // recorder is bound after Form1's own handlers, so it sees each change before they run.
    void RecordChanges() {
        for (int i = 2; i <= 5; ++i) {
            m_text[i]->Bind(wxEVT_TEXT, [this, i](wxCommandEvent& event) {
                m_changes.push_back("Text" + std::to_string(i) + "=" + U8(event.GetString()));
                event.Skip();
            });
        }
    }

    wxTextCtrl* m_text[6] = {};
    std::vector<std::string> m_changes;
};

constexpr auto kDoubleClickTime = 150ms;

const std::vector<std::string> kEmptyAddressLinks = {
    "thunder://QUFaWg==", "Flashget://W0ZMQVNIR0VUXVtGTEFTSEdFVF0=", "qqdl://"};

// Setting Text2 from the program fills the three result boxes at once, with exactly the
// encoding layer's links, whatever the address holds.
TEST_F(BoxesTest, SettingText2FillsTheThreeLinks) {
    struct Case {
        const char* name;
        wxString address;
        std::vector<std::string> expected;  // empty: as the encoding layer makes them
    };
    const std::vector<Case> cases = {
        {"ascii",
         "abc",
         {"thunder://QUFhYmNaWg==", "Flashget://W0ZMQVNIR0VUXWFiY1tGTEFTSEdFVF0=", "qqdl://YWJj"}},
        {"chinese", wxString::FromUTF8("普通下载"), {}},
        {"direct address",
         wxString::FromUTF8("http://ying.zuidaziyuan.com/1707/血族第四季02.mp4"),
         {}},
        // A character beyond U+FFFF reaches the encoder as one surrogate pair, not as two
        // broken units: its four UTF-8 bytes come out percent-encoded.
        {"beyond the basic plane", wxString::FromUTF8("http://a/\xF0\x9F\x98\x80.zip"),
         LinksOf("http://a/%F0%9F%98%80.zip")},
        {"spaces kept", "  http://a/b c  ", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_text[2]->SetValue(c.address);
        EXPECT_EQ(Results(), c.expected.empty() ? LinksOf(c.address) : c.expected);
    }
    // Characters that code page 936 lacks travel as their percent-encoded UTF-8 bytes, so the
    // manager asks for the file a browser would ask for, not for one with "?" in its name.
    const struct {
        const char* name;
        const char* typed;    // UTF-8
        const char* carried;  // the address that each link carries
    } unmapped[] = {
        {"latin letter outside GBK", "http://a.example/Bj\u00F6rk.mp3",
         "http://a.example/Bj%C3%B6rk.mp3"},
        {"hangul", "http://a.example/\uB178\uB798.mp3", "http://a.example/%EB%85%B8%EB%9E%98.mp3"},
        {"emoji", "http://a.example/\U0001F600.mp3", "http://a.example/%F0%9F%98%80.mp3"},
        {"zero width space", "http://a.example/a\u200B.mp3", "http://a.example/a%E2%80%8B.mp3"},
        {"beside Chinese", "http://a.example/\u8840\u00F6", "http://a.example/\u8840%C3%B6"},
    };
    for (const auto& c : unmapped) {
        SCOPED_TRACE(c.name);
        m_text[2]->SetValue(wxString::FromUTF8(c.typed));
        EXPECT_EQ(Results(), LinksOf(wxString::FromUTF8(c.carried)));
    }
    // Emptying Text2 leaves the links of the empty address: the handler runs on it too.
    m_text[2]->SetValue("");
    EXPECT_EQ(Results(), kEmptyAddressLinks);
}

// A link longer than its box can hold is not shown cut short, which would be a wrong link:
// each result box holds its whole link or nothing.
TEST_F(BoxesTest, ALinkTooLongForItsBoxIsNotShownCutShort) {
    for (const std::size_t length : {49130u, 49200u, 70000u}) {
        SCOPED_TRACE(length);
        m_text[2]->SetValue(wxString(length, 'a'));
        const std::vector<std::string> links = LinksOf(m_text[2]->GetValue());
        const std::vector<std::string> shown = Results();
        for (std::size_t i = 0; i < 3; ++i) {
            EXPECT_TRUE(shown[i] == links[i] || shown[i].empty())
                << "Text" << i + 3 << " holds " << shown[i].size() << " of " << links[i].size();
        }
#ifdef __WXGTK__
        // A GTK entry holds 65,534 characters: at 49,130 the Thunder and QQDL links fit and
        // the FlashGet link, 25 characters longer, does not.
        if (length == 49130) {
            EXPECT_EQ(shown[0], links[0]);
            EXPECT_TRUE(shown[1].empty());
            EXPECT_EQ(shown[2], links[2]);
        }
#endif
    }
}

// Typed on the keyboard, each keystroke updates the three links; emptying the box by hand
// leaves the links of the empty address.
TEST_F(BoxesTest, TypingIntoText2UpdatesTheLinksAfterEveryKeystroke) {
    Focus(m_text[2]);
    wxUIActionSimulator sim;
    // Keys without Shift, so that the simulated keyboard types them as they are.
    const std::string typed = "dl.x/a-1.7z";
    for (std::size_t i = 0; i < typed.size(); ++i) {
        const std::string expected = typed.substr(0, i + 1);
        SCOPED_TRACE(expected);
        sim.Char(typed[i]);
        ASSERT_TRUE(RunUntil([&] { return U8(m_text[2]->GetValue()) == expected; }))
            << "Text2 holds " << U8(m_text[2]->GetValue());
        EXPECT_EQ(Results(), LinksOf(expected));
    }
    for (std::size_t i = 0; i < typed.size(); ++i) sim.Char(WXK_BACK);
    ASSERT_TRUE(RunUntil([&] { return m_text[2]->IsEmpty(); }));
    EXPECT_EQ(Results(), kEmptyAddressLinks);
}

// Each keystroke in Text1 empties Text2 to Text5, also when Text2 held an address; Text1
// keeps what was typed.
TEST_F(BoxesTest, EditingText1EmptiesTheOtherFourBoxes) {
    wxUIActionSimulator sim;
    for (const char key : std::string("ab")) {
        SCOPED_TRACE(key);
        m_text[2]->SetValue("http://a/b.zip");
        ASSERT_EQ(Results(), LinksOf("http://a/b.zip"));
        Focus(m_text[1]);
        sim.Char(WXK_END);  // GTK selects a box's text when it takes the focus
        const size_t before = m_text[1]->GetValue().length();
        sim.Char(key);
        ASSERT_TRUE(RunUntil([&] { return m_text[1]->GetValue().length() == before + 1; }));
        for (int i = 2; i <= 5; ++i) EXPECT_TRUE(m_text[i]->IsEmpty()) << "Text" << i;
    }
    EXPECT_EQ(U8(m_text[1]->GetValue()), "ab");
}

// Text1_Change empties Text2 first; that runs Text2_Change nested, which fills the three
// result boxes with the empty address's links; the three assignments that follow empty them.
// When Text2 is already empty, setting it changes nothing and runs nothing.
TEST_F(BoxesTest, NestedHandlersRunInsideTheStatementThatSetTheBox) {
    m_text[2]->SetValue("abc");
    RecordChanges();
    m_text[1]->SetValue("http://115.com/file");
    EXPECT_EQ(m_changes, (std::vector<std::string>{"Text2=", "Text3=thunder://QUFaWg==",
                                                   "Text4=Flashget://W0ZMQVNIR0VUXVtGTEFTSEdFVF0=",
                                                   "Text5=qqdl://", "Text3=", "Text4=", "Text5="}));
    for (int i = 2; i <= 5; ++i) EXPECT_TRUE(m_text[i]->IsEmpty()) << "Text" << i;

    m_changes.clear();
    m_text[1]->SetValue("http://115.com/other");
    EXPECT_TRUE(m_changes.empty()) << m_changes.size() << " changes, first " << m_changes[0];
}

// A result box edited by hand changes nothing else.
TEST_F(BoxesTest, EditingAResultBoxChangesNoOtherBox) {
    m_text[1]->SetValue("http://115.com/s");
    m_text[2]->SetValue("abc");
    const std::vector<std::string> links = LinksOf("abc");
    wxUIActionSimulator sim;
    for (int i = 3; i <= 5; ++i) {
        SCOPED_TRACE(i);
        Focus(m_text[i]);
        sim.Char(WXK_END);
        const wxString before = m_text[i]->GetValue();
        sim.Char('z');
        ASSERT_TRUE(RunUntil([&] { return m_text[i]->GetValue() != before; }));
        EXPECT_EQ(U8(m_text[1]->GetValue()), "http://115.com/s");
        EXPECT_EQ(U8(m_text[2]->GetValue()), "abc");
        for (int j = 3; j <= 5; ++j) {
            if (j > i) {
                EXPECT_EQ(U8(m_text[j]->GetValue()), links[static_cast<size_t>(j - 3)]);
            }
        }
    }
}

// Enter presses the button only in Text1, as in a browser's address bar; in the result boxes
// it presses nothing: the window has no default button.
TEST_F(BoxesTest, EnterPressesTheButtonOnlyInText1) {
    int clicks = 0;
    Control("Command1")->Bind(wxEVT_BUTTON, [&](wxCommandEvent&) { ++clicks; });
    wxUIActionSimulator sim;
    for (int i = 1; i <= 5; ++i) {
        SCOPED_TRACE(i);
        clicks = 0;
        Focus(m_text[i]);
        sim.Char(WXK_RETURN);
        RunFor(100ms);
        EXPECT_EQ(clicks, i == 1 ? 1 : 0);
    }
}

// A single-line box takes one line: of text pasted with Ctrl+V it keeps what comes before the
// first CR or LF, exactly, spaces included; Text2 then makes the links of that line.
TEST_F(BoxesTest, APastedLineBreakEndsWhatABoxTakes) {
    const struct {
        const char* name;
        std::string pasted, kept;
    } cases[] = {
        {"copied from a terminal", "http://example.com/a.zip\n", "http://example.com/a.zip"},
        {"copied on Windows", "http://example.com/a.zip\r\n", "http://example.com/a.zip"},
        {"two lines", "http://a.example/1.zip\nhttp://a.example/2.zip", "http://a.example/1.zip"},
        {"old Mac line ends", "http://a.example/1.zip\rhttp://a.example/2.zip",
         "http://a.example/1.zip"},
        {"spaces and tabs kept", "  http://a.example/软件 v2.zip\t \nrest",
         "  http://a.example/软件 v2.zip\t "},
        {"an empty first line", "\nhttp://a.example/2.zip", ""},
    };
    wxUIActionSimulator sim;
    for (int box : {2, 1}) {
        for (const auto& c : cases) {
            SCOPED_TRACE("Text" + std::to_string(box) + ", " + c.name);
            m_text[box]->SetValue("before");
            {
                wxClipboardLocker lock;
                ASSERT_TRUE(
                    wxTheClipboard->SetData(new wxTextDataObject(wxString::FromUTF8(c.pasted))));
            }
            Focus(m_text[box]);
            sim.Char('a', wxMOD_CONTROL);
            sim.Char('v', wxMOD_CONTROL);
            ASSERT_TRUE(RunUntil([&] { return m_text[box]->GetValue() != "before"; }))
                << "nothing pasted";
            RunFor(50ms);
            EXPECT_EQ(U8(m_text[box]->GetValue()), c.kept);
            if (box == 2) {
                EXPECT_EQ(Results(), LinksOf(wxString::FromUTF8(c.kept)));
            }
        }
    }
}

// Dropped text, dragged with the mouse from a multi-line box of another window, is taken the
// same way: its first line.
TEST_F(BoxesTest, ADroppedLineBreakEndsWhatABoxTakes) {
    auto* source = new wxFrame(nullptr, wxID_ANY, "source", wxPoint(0, 420), wxSize(400, 120));
    auto* lines = new wxTextCtrl(source, wxID_ANY, "http://a.example/1.zip\nhttp://a.example/2.zip",
                                 wxPoint(0, 0), wxSize(400, 120), wxTE_MULTILINE);
    source->Show();
    ASSERT_TRUE(RunUntil([&] { return lines->IsShownOnScreen(); }));
    RunFor(200ms);
    lines->SetFocus();
    lines->SelectAll();
    RunFor(100ms);

    wxUIActionSimulator sim;
    const wxPoint from = lines->GetScreenPosition() + wxPoint(20, 10);
    const wxPoint to = MiddleOf(m_text[2]);
    sim.MouseMove(from);
    RunFor(50ms);
    sim.MouseDown();
    RunFor(50ms);
    for (int step = 1; step <= 10; ++step) {
        sim.MouseMove(from + (to - from) * step / 10);
        RunFor(30ms);
    }
    sim.MouseUp();
    RunUntil([&] { return !m_text[2]->IsEmpty(); }, 3s);
    EXPECT_EQ(U8(m_text[2]->GetValue()), "http://a.example/1.zip");
    EXPECT_EQ(Results(), LinksOf("http://a.example/1.zip"));
    source->Destroy();
}

// Clicks with the mouse on the middle character of `part` of what `box` holds, `clicks` times
// in a row, and returns what is selected then.
std::string SelectByClicking(wxTextCtrl* box, const std::string& text, const std::string& part,
                             int clicks, const std::string& expected) {
    const wxString all = wxString::FromUTF8(text), at = wxString::FromUTF8(part);
    EXPECT_NE(all.find(at), wxString::npos) << "no " << part << " in " << text;
    box->ChangeValue(all);
    box->SetFocus();
    const long index = static_cast<long>(all.find(at) + at.length() / 2);
    box->SetInsertionPoint(index);  // scrolls the box to show it
    RunFor(50ms);
    const wxPoint point = CharacterOnScreen(box, index);
    EXPECT_TRUE(box->GetScreenRect().Contains(point)) << "the character is out of sight";
    wxUIActionSimulator sim;
    sim.MouseMove(point);
    RunFor(20ms);
    for (int i = 0; i < clicks; ++i) sim.MouseClick();
    // The toolkit selects its own word on the second press; the double-click comes after it,
    // which on a crowded machine may be seconds later.
    RunUntil(
        [&] {
            long from = -1, to = -1;
            box->GetSelection(&from, &to);
            return U8(box->GetRange(from, to)) == expected;
        },
        10s);
    // Out of GDK's time for a triple-click, so that the next clicks start afresh and nothing
    // else of these comes.
    RunFor(2 * kDoubleClickTime + 50ms);
    EXPECT_EQ(U8(box->GetValue()), text) << "the text is left as it was";
    long from = -1, to = -1;
    box->GetSelection(&from, &to);
    return U8(box->GetRange(from, to));
}

class ClickTest : public BoxesTest {
  protected:
    void SetUp() override {
        BoxesTest::SetUp();
        // A short double-click time (the desktop's is 400 ms) keeps the test quick.
        g_object_get(gtk_settings_get_default(), "gtk-double-click-time", &m_desktopTime, nullptr);
        SetDoubleClickTime(static_cast<int>(kDoubleClickTime.count()));
    }
    void TearDown() override {
        SetDoubleClickTime(m_desktopTime);
        BoxesTest::TearDown();
    }
    // GDK, which tells double-clicks, and GTK's click counting each keep one.
    static void SetDoubleClickTime(int ms) {
        g_object_set(gtk_settings_get_default(), "gtk-double-click-time", ms, nullptr);
        gdk_display_set_double_click_time(gdk_display_get_default(), static_cast<guint>(ms));
    }
    int m_desktopTime = 0;
};

// A double-click selects the run between spaces around the pointer: an address or a link
// whole, whatever punctuation it holds.
TEST_F(ClickTest, ADoubleClickSelectsTheWholeAddressOrLink) {
    // An address whose Thunder link ends in "==".
    const std::string link = encoding::ThunderLink(u"http://dl.example/a-b_c.zip?x=1&y=22");
    const std::string longLink = "qqdl://" + std::string(400, 'Q') + "==";
    const std::string shared = "见 http://pan.example/s/1a-b 提取码 x7y9";
    const struct {
        const char* name;
        int box;
        std::string text;
        std::string at;        // the click lands on this part's middle character
        std::string selected;  // what the double-click selects
    } cases[] = {
        {"a link", 3, link, link.substr(12, 6), link},
        {"its marker", 3, link, "thunder", link},
        {"its padding", 3, link, "==", link},
        {"an address among words", 1, shared, "example", "http://pan.example/s/1a-b"},
        {"a word after it", 1, shared, "x7y9", "x7y9"},
        {"Chinese between spaces", 1, shared, "取", "提取码"},
        {"ideographic space", 2, "http://a.example/1.zip\u3000下载", "example",
         "http://a.example/1.zip"},
        {"a run of spaces", 2, "http://a/1   http://a/2", "   ", "   "},
        {"a link longer than its box, scrolled", 5, longLink, "QQQ", longLink},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SelectByClicking(m_text[c.box], c.text, c.at, 2, c.selected), c.selected);
    }
}

// A triple-click still selects the whole line, spaces and all.
TEST_F(ClickTest, ATripleClickSelectsTheLine) {
    const std::string shared = "见 http://pan.example/s/1a-b 提取码 x7y9";
    for (int box : {1, 4}) {
        SCOPED_TRACE(box);
        EXPECT_EQ(SelectByClicking(m_text[box], shared, "example", 3, shared), shared);
    }
}

// The user's road: an address pasted into Text2 with Ctrl+V, each link copied out of its box
// with Ctrl+A, Ctrl+C, exactly as the encoding layer makes it.
TEST_F(BoxesTest, ClipboardRoundTrip) {
    const wxString address =
        wxString::FromUTF8("http://dl.example.com/软件/安装包 v2.exe?from=分享&id=42");
    {
        wxClipboardLocker lock;
        ASSERT_TRUE(!!lock);
        ASSERT_TRUE(wxTheClipboard->SetData(new wxTextDataObject(address)));
    }
    Focus(m_text[2]);
    wxUIActionSimulator sim;
    sim.Char('v', wxMOD_CONTROL);
    ASSERT_TRUE(RunUntil([&] { return m_text[2]->GetValue() == address; }))
        << "Text2 holds " << U8(m_text[2]->GetValue());

    const std::vector<std::string> links = LinksOf(address);
    for (int i = 3; i <= 5; ++i) {
        SCOPED_TRACE(i);
        const wxString sentinel = "nothing copied yet";
        {
            wxClipboardLocker lock;
            ASSERT_TRUE(wxTheClipboard->SetData(new wxTextDataObject(sentinel)));
        }
        Focus(m_text[i]);
        sim.Char('a', wxMOD_CONTROL);
        sim.Char('c', wxMOD_CONTROL);
        wxString copied;
        ASSERT_TRUE(RunUntil([&] {
            wxClipboardLocker lock;
            wxTextDataObject data;
            if (!wxTheClipboard->IsSupported(wxDF_UNICODETEXT) || !wxTheClipboard->GetData(data))
                return false;
            copied = data.GetText();
            return copied != sentinel;
        }));
        EXPECT_EQ(U8(copied), links[static_cast<size_t>(i - 3)]);
    }
}

}  // namespace
}  // namespace tessvarn_test

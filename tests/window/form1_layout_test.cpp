// The window's look at start: every control's kind, caption, place, size and font, read back
// from the real controls, and where the focus starts and how Tab moves it.
#include <fontconfig/fontconfig.h>
#include <gtk/gtk.h>
#include <pango/pangocairo.h>
#include <wx/button.h>
#include <wx/fontutil.h>
#include <wx/panel.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>

#include <string>
#include <vector>

#include "window/line_shape.h"
#include "form1_fixture.h"

namespace tessvarn_test {
namespace {

enum class Kind { Browser, TextBox, Frame, Button, Label, Line };

// Geometry in pixels at 96 dpi (the designed twips divided by 15); Command1 and Text1 relative
// to Frame1's outer corner, all others to the client area. Lines give their end points.
struct Row {
    const char* name;
    Kind kind;
    const char* caption;
    int left, top, width, height;  // a line: x1, y1, x2, y2
    bool captionFont;              // 宋体 12 pt (or its stand-in)
};

const std::vector<Row> kLayout = {
    {"WebBrowser1", Kind::Browser, "", 552, 88, 2, 17, false},
    {"Text5", Kind::TextBox, "", 96, 256, 425, 25, false},
    {"Text4", Kind::TextBox, "", 96, 216, 425, 25, false},
    {"Text3", Kind::TextBox, "", 96, 176, 425, 25, false},
    {"Text2", Kind::TextBox, "", 96, 136, 425, 25, false},
    {"Frame1", Kind::Frame, "网页地址", 16, 16, 521, 65, false},
    {"Command1", Kind::Button, "解析", 432, 16, 65, 30, false},
    {"Text1", Kind::TextBox, "", 16, 24, 377, 25, false},
    {"Label7", Kind::Label, nullptr, 392, 307, 161, 17, false},
    {"Label6", Kind::Label, nullptr, 224, 304, 73, 17, true},
    {"Line5", Kind::Line, "", 536, 112, 536, 296, false},
    {"Line4", Kind::Line, "", 8, 296, 536, 296, false},
    {"Line3", Kind::Line, "", 32, 112, 8, 112, false},
    {"Line2", Kind::Line, "", 8, 112, 8, 296, false},
    {"Line1", Kind::Line, "", 88, 112, 536, 112, false},
    {"Label5", Kind::Label, "下载地址", 32, 104, 49, 17, false},
    {"Label4", Kind::Label, "旋风下载", 16, 256, 77, 25, true},
    {"Label3", Kind::Label, "快车下载", 16, 216, 77, 25, true},
    {"Label2", Kind::Label, "迅雷下载", 16, 176, 77, 25, true},
    {"Label1", Kind::Label, "普通下载", 16, 136, 77, 25, true},
};

constexpr int kClientWidth = 550, kClientHeight = 322;

bool IsKind(wxWindow* w, Kind kind) {
    switch (kind) {
        case Kind::Browser:
            return dynamic_cast<wxPanel*>(w) != nullptr;
        case Kind::TextBox:
            return dynamic_cast<wxTextCtrl*>(w) != nullptr;
        case Kind::Frame:
            return dynamic_cast<wxStaticBox*>(w) != nullptr;
        case Kind::Button:
            return dynamic_cast<wxButton*>(w) != nullptr;
        case Kind::Label:
            return dynamic_cast<wxStaticText*>(w) != nullptr;
        case Kind::Line:
            return dynamic_cast<window::LineShape*>(w) != nullptr;
    }
    return false;
}

// True when the installed font of family `face` covers fontconfig's "zh-cn" repertoire, the
// characters of GB2312.
bool CoversSimplifiedChinese(const std::string& face) {
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(face.c_str()));
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* font = FcFontMatch(nullptr, pattern, &result);
    FcPatternDestroy(pattern);
    if (!font) return false;
    FcChar8* family = nullptr;
    FcLangSet* langs = nullptr;
    const bool covers =
        FcPatternGetString(font, FC_FAMILY, 0, &family) == FcResultMatch &&
        face == reinterpret_cast<const char*>(family) &&
        FcPatternGetLangSet(font, FC_LANG, 0, &langs) == FcResultMatch &&
        FcLangSetHasLang(langs, reinterpret_cast<const FcChar8*>("zh-cn")) == FcLangEqual;
    FcPatternDestroy(font);
    return covers;
}

class LayoutTest : public Form1Test {
  protected:
    // Where the toolkit really draws a control, relative to the window's client area: GTK's
    // own allocation, which is what shows even where a widget's minimum size overrides the
    // size it was given.
    wxRect Drawn(wxWindow* w) const {
        GtkWidget* widget = w->GetHandle();
        GtkWidget* client = Control("Frame1")->GetParent()->GetHandle();
        int x = 0, y = 0;
        EXPECT_TRUE(gtk_widget_translate_coordinates(widget, client, 0, 0, &x, &y));
        GtkAllocation allocation;
        gtk_widget_get_allocation(widget, &allocation);
        return wxRect(x, y, allocation.width, allocation.height);
    }
};

TEST_F(LayoutTest, WindowTitleClientAreaAndIcon) {
    EXPECT_EQ(U8(m_form->GetTitle()), "Tessvarn   ●115、百度、快传、千易、GOOD●");
    EXPECT_EQ(m_form->GetClientSize(), wxSize(kClientWidth, kClientHeight));
    const wxIcon icon = m_form->GetIcon();
    ASSERT_TRUE(icon.IsOk());
    EXPECT_EQ(icon.GetSize(), wxSize(32, 32));
    EXPECT_FALSE(icon.ConvertToImage().HasAlpha()) << "the icon is 24-bit colour";
    EXPECT_FALSE(m_form->HasFlag(wxRESIZE_BORDER)) << "the layout is fixed";
}

TEST_F(LayoutTest, EveryControlAsDesigned) {
    wxWindow* frame1 = Control("Frame1");
    ASSERT_NE(frame1, nullptr);
    for (const Row& row : kLayout) {
        SCOPED_TRACE(row.name);
        wxWindow* w = Control(row.name);
        ASSERT_NE(w, nullptr);
        EXPECT_TRUE(IsKind(w, row.kind));
        if (row.caption) {
            EXPECT_EQ(U8(w->GetLabel()), row.caption);
        }

        // Command1 and Text1 stand over Frame1, placed relative to its outer corner, and lie
        // wholly inside it.
        const bool inFrame =
            row.name == std::string("Command1") || row.name == std::string("Text1");
        const wxRect drawn = Drawn(w);
        if (inFrame) {
            EXPECT_TRUE(Drawn(frame1).Contains(drawn));
        }
        const wxPoint origin =
            drawn.GetPosition() - (inFrame ? Drawn(frame1).GetPosition() : wxPoint());
        if (row.kind == Kind::Line) {
            auto* line = static_cast<window::LineShape*>(w);
            EXPECT_EQ(line->From(), wxPoint(row.left, row.top));
            EXPECT_EQ(line->To(), wxPoint(row.width, row.height));
            // One pixel wide, covering both end points.
            EXPECT_TRUE(drawn.Contains(line->From()) && drawn.Contains(line->To()));
            EXPECT_TRUE(drawn.width == 1 || drawn.height == 1);
            EXPECT_FALSE(w->AcceptsFocusFromKeyboard());
            continue;
        }
        if (row.kind == Kind::Label) {
            // A label stands where designed, at least at its designed size, and is never
            // smaller than its text; it stays inside the client area.
            const wxSize size = drawn.GetSize();
            EXPECT_GE(size.x, row.width);
            EXPECT_GE(size.y, row.height);
            EXPECT_GE(size.x, w->GetBestSize().x) << "caption cut";
            EXPECT_GE(size.y, w->GetBestSize().y) << "caption cut";
            EXPECT_EQ(origin.x, row.left);
            EXPECT_LE(origin.y, row.top);
            EXPECT_LE(origin.y + size.y, kClientHeight);
            if (size.y == row.height) {
                EXPECT_EQ(origin.y, row.top);
            }
        } else {
            EXPECT_EQ(origin, wxPoint(row.left, row.top));
            EXPECT_EQ(drawn.GetSize(), wxSize(row.width, row.height));
        }
    }
}

TEST_F(LayoutTest, CaptionFontIsSongTiOrAChineseSerifThatCoversTheCaptions) {
    for (const char* name : {"Label1", "Label2", "Label3", "Label4", "Label6"}) {
        SCOPED_TRACE(name);
        wxWindow* w = Control(name);
        ASSERT_NE(w, nullptr);
        const wxFont font = w->GetFont();
        EXPECT_EQ(font.GetPointSize(), 12);
        EXPECT_EQ(font.GetWeight(), wxFONTWEIGHT_NORMAL);
        EXPECT_EQ(font.GetStyle(), wxFONTSTYLE_NORMAL);
        EXPECT_FALSE(font.GetUnderlined());
        // The GB2312 character set: Pango fonts are Unicode (GetEncoding reads back UTF-8 on
        // GTK), so what stands for the charset is that the face covers all of GB2312's
        // characters, which is fontconfig's Simplified Chinese ("zh-cn") repertoire.
        EXPECT_TRUE(CoversSimplifiedChinese(U8(font.GetFaceName()))) << U8(font.GetFaceName());
        const std::string face = U8(font.GetFaceName());
        const bool songTi = face == "SimSun" || face == "宋体" || face == "NSimSun";
        EXPECT_TRUE(songTi || face.find("Serif CJK") != std::string::npos ||
                    face.find("Song") != std::string::npos ||
                    face.find("Ming") != std::string::npos)
            << face;

        // Lay the caption out the way the label draws it: every character must have a glyph,
        // and the glyphs must come from the label's own face, not a fallback.
        PangoFontMap* map = pango_cairo_font_map_get_default();
        PangoContext* context = pango_font_map_create_context(map);
        PangoLayout* layout = pango_layout_new(context);
        const PangoFontDescription* desc = font.GetNativeFontInfo()->description;
        pango_layout_set_font_description(layout, desc);
        const std::string caption = U8(w->GetLabel());
        pango_layout_set_text(layout, caption.c_str(), -1);
        EXPECT_EQ(pango_layout_get_unknown_glyphs_count(layout), 0);
        PangoLayoutIter* iter = pango_layout_get_iter(layout);
        do {
            PangoLayoutRun* run = pango_layout_iter_get_run_readonly(iter);
            if (!run) continue;
            PangoFontDescription* used = pango_font_describe(run->item->analysis.font);
            EXPECT_EQ(std::string(pango_font_description_get_family(used)), face);
            pango_font_description_free(used);
        } while (pango_layout_iter_next_run(iter));
        pango_layout_iter_free(iter);
        g_object_unref(layout);
        g_object_unref(context);
    }
    for (const char* name : {"Label5", "Label7", "Frame1", "Command1", "Text1", "Text2"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(Control(name)->GetFont(), Control(name)->GetDefaultAttributes().font)
            << "the toolkit's default font";
    }
}

TEST_F(LayoutTest, StartsEmptyWithTheFocusInText1AndTheBrowserOutOfSight) {
    EXPECT_EQ(wxWindow::FindFocus(), Control("Text1"));
    for (const char* name : {"Text1", "Text2", "Text3", "Text4", "Text5"}) {
        SCOPED_TRACE(name);
        auto* box = Find<wxTextCtrl>(m_form, name);
        ASSERT_NE(box, nullptr);
        EXPECT_TRUE(box->IsEmpty());
        EXPECT_TRUE(box->IsEditable());
        EXPECT_TRUE(box->IsSingleLine());
        EXPECT_FALSE(box->HasFlag(wxTE_PROCESS_ENTER));
    }
    // The browser control lies wholly beyond the client area's right edge.
    wxWindow* browser = Control("WebBrowser1");
    EXPECT_GE(Drawn(browser).x, kClientWidth);
    EXPECT_FALSE(m_form->GetDefaultItem());
}

// Tab, pressed on the keyboard, walks the boxes, the button and the browser control in order.
TEST_F(LayoutTest, TabOrder) {
    const std::vector<const char*> expected = {"Command1", "Text2", "Text3",
                                               "Text4",    "Text5", "WebBrowser1"};
    ASSERT_EQ(wxWindow::FindFocus(), Control("Text1"));
    wxUIActionSimulator sim;
    for (const char* next : expected) {
        SCOPED_TRACE(next);
        sim.Char(WXK_TAB);
        EXPECT_TRUE(RunUntil([&] { return wxWindow::FindFocus() == Control(next); }, 2000ms))
            << "focus in "
            << (wxWindow::FindFocus() ? U8(wxWindow::FindFocus()->GetName()) : "none");
    }
}

}  // namespace
}  // namespace tessvarn_test

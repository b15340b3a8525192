// The window's look: every control's kind, caption and font, and its place and size read back
// from the real controls at the desktop's text scales (100 % to 200 %, and GTK's integer scale
// of 2), where the window must be the window at 100 % made larger, nothing overlapping and no
// text cut; and where the focus starts.
#include "window/form1_layout.h"

#include <fontconfig/fontconfig.h>
#include <gtk/gtk.h>
#include <pango/pangocairo.h>
#include <unistd.h>
#include <wx/app.h>
#include <wx/button.h>
#include <wx/filename.h>
#include <wx/fontutil.h>
#include <wx/panel.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "form1_fixture.h"
#include "window/line_shape.h"

namespace tessvarn_test {
namespace {

// The design the window is built from: each control's kind, caption and place in twips.
using Kind = window::ControlKind;
using Row = window::ControlDesign;
using window::kClientHeightTwips;
using window::kClientWidthTwips;
const auto& kLayout = window::kForm1Design;

constexpr const char* kFrameCaption = "Frame1 caption";

bool InFrame1(const Row& row) { return row.frame && std::string_view(row.frame) == "Frame1"; }

// A row's place in twips of the client area, as a half-open rectangle; a line's from its first
// to its last twip.
struct TwipsRect {
    double left, top, right, bottom;
    bool Intersects(const TwipsRect& o) const {
        return left < o.right && o.left < right && top < o.bottom && o.top < bottom;
    }
};

TwipsRect Designed(const Row& row) {
    if (row.kind == Kind::kLine)
        return {double(std::min(row.left, row.width)), double(std::min(row.top, row.height)),
                double(std::max(row.left, row.width) + 1),
                double(std::max(row.top, row.height) + 1)};
    const int dx = InFrame1(row) ? 240 : 0, dy = InFrame1(row) ? 240 : 0;
    return {double(row.left + dx), double(row.top + dy), double(row.left + dx + row.width),
            double(row.top + dy + row.height)};
}

// What the toolkit shows of a control, in layout pixels of the client area.
struct Shown {
    std::string name;
    wxRect drawn;                // GTK's allocation: what shows, whatever size it was asked for
    wxSize needs;                // the size its content asks for
    std::optional<wxRect> text;  // the box of its caption or text, as Pango lays it out
    std::optional<wxRect> ink;   // where the glyphs of it are drawn
    std::optional<wxRect> room;  // where it may stand without being cut
    bool clipped = false;        // whether the toolkit cuts what is drawn beyond the room
};

struct Measurement {
    double pixelsPerInch = 0;
    int deviceScale = 0;
    wxSize client;
    wxSize picture;  // the screenshot, in the screen's own pixels
    std::vector<Shown> controls;

    const Shown* Find(const std::string& name) const {
        for (const Shown& s : controls)
            if (s.name == name) return &s;
        return nullptr;
    }
};

// A text with tall and deep glyphs, Latin and Chinese, short enough for every box.
const wxString kSampleText = wxString::FromUTF8("Hgjy|普通下载");

wxRect Allocation(GtkWidget* widget) {
    GtkAllocation a;
    gtk_widget_get_allocation(widget, &a);
    return wxRect(a.x, a.y, a.width, a.height);
}

// The layout's box and ink, placed at `origin`.
void SetExtents(Shown& shown, PangoLayout* layout, wxPoint origin) {
    PangoRectangle ink, logical;
    pango_layout_get_pixel_extents(layout, &ink, &logical);
    shown.text = wxRect(origin.x + logical.x, origin.y + logical.y, logical.width, logical.height);
    shown.ink = wxRect(origin.x + ink.x, origin.y + ink.y, ink.width, ink.height);
}

// Where `widget` is drawn, relative to `client` (the client area's widget).
wxRect DrawnIn(GtkWidget* widget, GtkWidget* client) {
    int x = 0, y = 0;
    gtk_widget_translate_coordinates(widget, client, 0, 0, &x, &y);
    const wxRect a = Allocation(widget);
    return wxRect(x, y, a.width, a.height);
}

// A label's glyphs: GTK reports where it draws its layout in its window's coordinates, as it
// does its allocation.
Shown MeasureLabel(const std::string& name, GtkWidget* label, GtkWidget* client) {
    Shown shown;
    shown.name = name;
    shown.drawn = DrawnIn(label, client);
    int x = 0, y = 0;
    gtk_label_get_layout_offsets(GTK_LABEL(label), &x, &y);
    const wxPoint origin =
        shown.drawn.GetPosition() + (wxPoint(x, y) - Allocation(label).GetPosition());
    SetExtents(shown, gtk_label_get_layout(GTK_LABEL(label)), origin);
    shown.room = shown.drawn;
    return shown;
}

Measurement Measure(window::Form1* form) {
    Measurement m;
    m.pixelsPerInch = gdk_screen_get_resolution(gdk_screen_get_default());
    m.deviceScale = gtk_widget_get_scale_factor(form->GetHandle());
    m.client = form->GetClientSize();
    GtkWidget* client = form->FindWindow("Frame1")->GetParent()->GetHandle();
    for (const Row& row : kLayout) {
        wxWindow* w = form->FindWindow(row.name);
        if (!w) continue;
        GtkWidget* widget = w->GetHandle();
        Shown shown;
        shown.name = row.name;
        shown.drawn = DrawnIn(widget, client);
        shown.needs = w->GetBestSize();
        switch (row.kind) {
            case Kind::kLabel:
                shown = MeasureLabel(row.name, widget, client);
                shown.needs = w->GetBestSize();
                break;
            case Kind::kTextBox: {
                // GTK draws an entry's text inside its text area and cuts it there.
                int x = 0, y = 0;
                gtk_entry_get_layout_offsets(GTK_ENTRY(widget), &x, &y);
                SetExtents(shown, gtk_entry_get_layout(GTK_ENTRY(widget)),
                           shown.drawn.GetPosition() + wxPoint(x, y));
                GdkRectangle area;
                gtk_entry_get_text_area(GTK_ENTRY(widget), &area);
                shown.room = wxRect(shown.drawn.GetPosition() + wxPoint(area.x, area.y),
                                    wxSize(area.width, area.height));
                shown.clipped = true;
                break;
            }
            case Kind::kButton: {
                const Shown caption =
                    MeasureLabel(row.name, gtk_bin_get_child(GTK_BIN(widget)), client);
                shown.text = caption.text;
                shown.ink = caption.ink;
                shown.room = shown.drawn;
                break;
            }
            case Kind::kFrame:
                m.controls.push_back(MeasureLabel(
                    kFrameCaption, gtk_frame_get_label_widget(GTK_FRAME(widget)), client));
                break;
            default:
                break;
        }
        m.controls.push_back(shown);
    }
    return m;
}

nlohmann::json RectJson(const wxRect& r) { return {r.x, r.y, r.width, r.height}; }
wxRect RectFrom(const nlohmann::json& j) {
    return wxRect(j.at(0).get<int>(), j.at(1).get<int>(), j.at(2).get<int>(), j.at(3).get<int>());
}

nlohmann::json ToJson(const Measurement& m) {
    nlohmann::json controls = nlohmann::json::array();
    for (const Shown& s : m.controls) {
        nlohmann::json c = {
            {"name", s.name}, {"drawn", RectJson(s.drawn)}, {"needs", {s.needs.x, s.needs.y}}};
        if (s.text) c["text"] = RectJson(*s.text);
        if (s.ink) c["ink"] = RectJson(*s.ink);
        if (s.room) c["room"] = RectJson(*s.room);
        c["clipped"] = s.clipped;
        controls.push_back(c);
    }
    return {{"pixelsPerInch", m.pixelsPerInch},
            {"deviceScale", m.deviceScale},
            {"client", {m.client.x, m.client.y}},
            {"picture", {m.picture.x, m.picture.y}},
            {"controls", controls}};
}

Measurement FromJson(const nlohmann::json& j) {
    Measurement m;
    m.pixelsPerInch = j.at("pixelsPerInch").get<double>();
    m.deviceScale = j.at("deviceScale").get<int>();
    m.client = wxSize(j.at("client").at(0).get<int>(), j.at("client").at(1).get<int>());
    m.picture = wxSize(j.at("picture").at(0).get<int>(), j.at("picture").at(1).get<int>());
    for (const auto& c : j.at("controls")) {
        Shown s;
        s.name = c.at("name").get<std::string>();
        s.drawn = RectFrom(c.at("drawn"));
        s.needs = wxSize(c.at("needs").at(0).get<int>(), c.at("needs").at(1).get<int>());
        if (c.contains("text")) s.text = RectFrom(c.at("text"));
        if (c.contains("ink")) s.ink = RectFrom(c.at("ink"));
        if (c.contains("room")) s.room = RectFrom(c.at("room"));
        s.clipped = c.at("clipped").get<bool>();
        m.controls.push_back(s);
    }
    return m;
}

std::string Describe(const wxRect& r) {
    return "(" + std::to_string(r.x) + ", " + std::to_string(r.y) + ") " + std::to_string(r.width) +
           " x " + std::to_string(r.height);
}

// A caption or a box's text fits its control: its box, and where the toolkit cuts what is
// drawn beyond the room (a box's text area), its glyphs too.
void ExpectRoomFor(const Shown& shown) {
    EXPECT_TRUE(shown.room->Contains(*shown.text))
        << "text laid out at " << Describe(*shown.text) << " in " << Describe(*shown.room);
    if (shown.clipped) {
        EXPECT_TRUE(shown.room->Contains(*shown.ink))
            << "glyphs at " << Describe(*shown.ink) << " cut at " << Describe(*shown.room);
    }
}

// The window at `pixelsPerInch` must be the designed window with every twip made
// pixelsPerInch / 1440 layout pixels (within a pixel's rounding).
void ExpectLayout(const Measurement& m, double pixelsPerInch, int deviceScale) {
    ASSERT_NEAR(m.pixelsPerInch, pixelsPerInch, 0.01) << "the desktop's text scale";
    EXPECT_EQ(m.deviceScale, deviceScale);
    const double scale = pixelsPerInch / 1440;
    auto px = [&](double twips) { return twips * scale; };
    EXPECT_NEAR(m.client.x, px(kClientWidthTwips), 1);
    EXPECT_NEAR(m.client.y, px(kClientHeightTwips), 1);
    EXPECT_EQ(m.picture, m.client * deviceScale) << "the screen's pixels";

    for (const Row& row : kLayout) {
        SCOPED_TRACE(row.name);
        const Shown* shown = m.Find(row.name);
        ASSERT_NE(shown, nullptr);
        const wxRect& drawn = shown->drawn;
        SCOPED_TRACE("drawn at " + Describe(drawn));
        const TwipsRect designed = Designed(row);
        if (row.kind == Kind::kLine) {
            // One pixel wide, from one end point to the other.
            EXPECT_TRUE(drawn.width == 1 || drawn.height == 1);
            EXPECT_NEAR(drawn.x, px(designed.left), 1);
            EXPECT_NEAR(drawn.y, px(designed.top), 1);
            EXPECT_NEAR(drawn.GetRight(), px(designed.right - 1), 1);
            EXPECT_NEAR(drawn.GetBottom(), px(designed.bottom - 1), 1);
            continue;
        }
        EXPECT_NEAR(drawn.x, px(designed.left), 1);
        if (row.kind == Kind::kLabel) {
            // A label keeps its designed place and size unless its caption needs more room:
            // then it grows, and moves up only as far as it must to stay inside the window.
            EXPECT_GE(drawn.width, px(row.width) - 1);
            EXPECT_GE(drawn.height, px(row.height) - 1);
            EXPECT_GE(drawn.width, shown->needs.x) << "caption cut";
            EXPECT_GE(drawn.height, shown->needs.y) << "caption cut";
            EXPECT_LE(drawn.y, px(designed.top) + 1);
            EXPECT_LE(drawn.GetBottom(), m.client.y - 1);
            if (drawn.height <= px(row.height) + 1) {
                EXPECT_NEAR(drawn.y, px(designed.top), 1);
            }
        } else {
            EXPECT_NEAR(drawn.y, px(designed.top), 1);
            EXPECT_NEAR(drawn.width, px(row.width), 1);
            EXPECT_NEAR(drawn.height, px(row.height), 1);
        }
        if (shown->text) ExpectRoomFor(*shown);
    }

    // What the design keeps apart stays apart.
    for (std::size_t i = 0; i < kLayout.size(); ++i) {
        for (std::size_t j = i + 1; j < kLayout.size(); ++j) {
            if (Designed(kLayout[i]).Intersects(Designed(kLayout[j]))) continue;
            const Shown* a = m.Find(kLayout[i].name);
            const Shown* b = m.Find(kLayout[j].name);
            ASSERT_TRUE(a && b);
            EXPECT_FALSE(a->drawn.Intersects(b->drawn))
                << a->name << " at " << Describe(a->drawn) << " overlaps " << b->name << " at "
                << Describe(b->drawn);
        }
    }
    // The frame's caption stands on the frame's top edge, clear of what stands over the frame.
    const Shown* caption = m.Find(kFrameCaption);
    ASSERT_NE(caption, nullptr);
    ExpectRoomFor(*caption);
    EXPECT_TRUE(m.Find("Frame1")->drawn.Contains(caption->drawn));
    for (const char* over : {"Text1", "Command1"}) {
        EXPECT_FALSE(caption->text->Intersects(m.Find(over)->drawn))
            << "the caption at " << Describe(*caption->text) << " runs into " << over;
    }
    // The browser control stays beyond the client area's right edge.
    EXPECT_GE(m.Find("WebBrowser1")->drawn.x, m.client.x);
}

// The window as a child run shows it: made and shown as the program does, every box given
// text, measured, and its picture saved; args: the report's path, the picture's name.
const bool g_measureLayout =
    RegisterChild("measure-layout", [](const std::vector<std::string>& args) {
        auto* form = new window::Form1();
        form->Move(0, 0);
        form->Show();
        const std::string report = args.at(0), picture = args.at(1);
        wxTheApp->CallAfter([form, report, picture] {
            if (!RunUntil([&] { return form->IsShownOnScreen(); }, 5s)) ChildFailed("not shown");
            for (const char* box : {"Text1", "Text2", "Text3", "Text4", "Text5"})
                Find<wxTextCtrl>(form, box)->SetValue(kSampleText);
            RunFor(300ms);  // let it draw
            Measurement m = Measure(form);
            GdkWindow* window = gtk_widget_get_window(form->GetHandle());
            GdkPixbuf* shot = gdk_pixbuf_get_from_window(window, 0, 0, m.client.x, m.client.y);
            if (!shot) ChildFailed("no picture of the window");
            m.picture = wxSize(gdk_pixbuf_get_width(shot), gdk_pixbuf_get_height(shot));
            wxFileName::Mkdir(TESSVARN_SCREENSHOT_DIR, wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL);
            const std::string path = std::string(TESSVARN_SCREENSHOT_DIR) + "/" + picture + ".png";
            if (!gdk_pixbuf_save(shot, path.c_str(), "png", nullptr, nullptr))
                ChildFailed("could not save " + path);
            g_object_unref(shot);
            std::ofstream(report) << ToJson(m).dump();
            form->Close();
        });
        return true;
    });

struct DesktopScale {
    const char* name;                      // also the picture's name
    std::vector<std::string> environment;  // what the desktop sets for the program
    double pixelsPerInch;                  // the layout pixels of its logical inch
    int deviceScale;                       // the screen's pixels per layout pixel
};

class ScaledLayoutTest : public ::testing::TestWithParam<DesktopScale> {};

TEST_P(ScaledLayoutTest, TheWindowIsTheDesignedWindowMadeLarger) {
    const DesktopScale& desktop = GetParam();
    const auto report = std::filesystem::temp_directory_path() /
                        ("tessvarn-layout-" + std::to_string(getpid()) + ".json");
    const ChildResult run =
        RunChild("measure-layout", {report.string(), std::string("form1_") + desktop.name}, 30s,
                 kThisProgram, desktop.environment);
    ASSERT_EQ(run.failure, "");
    std::ifstream in(report);
    ASSERT_TRUE(in) << "no report";
    const Measurement m = FromJson(nlohmann::json::parse(in));
    std::filesystem::remove(report);
    ExpectLayout(m, desktop.pixelsPerInch, desktop.deviceScale);
}

INSTANTIATE_TEST_SUITE_P(DesktopScales, ScaledLayoutTest,
                         ::testing::Values(DesktopScale{"text_100", {"GDK_DPI_SCALE=1"}, 96, 1},
                                           DesktopScale{"text_125", {"GDK_DPI_SCALE=1.25"}, 120, 1},
                                           DesktopScale{"text_150", {"GDK_DPI_SCALE=1.5"}, 144, 1},
                                           DesktopScale{"text_200", {"GDK_DPI_SCALE=2"}, 192, 1},
                                           DesktopScale{"gdk_scale_2", {"GDK_SCALE=2"}, 96, 2}),
                         [](const ::testing::TestParamInfo<DesktopScale>& info) {
                             return std::string(info.param.name);
                         });

bool IsKind(wxWindow* w, Kind kind) {
    switch (kind) {
        case Kind::kBrowser:
            // A place of its own, not a panel, which would pass the focus on to what it holds.
            return !dynamic_cast<wxControl*>(w) && !dynamic_cast<wxPanel*>(w);
        case Kind::kTextBox:
            return dynamic_cast<wxTextCtrl*>(w) != nullptr;
        case Kind::kFrame:
            return dynamic_cast<wxStaticBox*>(w) != nullptr;
        case Kind::kButton:
            return dynamic_cast<wxButton*>(w) != nullptr;
        case Kind::kLabel:
            return dynamic_cast<wxStaticText*>(w) != nullptr;
        case Kind::kLine:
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

using LayoutTest = Form1Test;

TEST_F(LayoutTest, WindowTitleClientAreaAndIcon) {
    EXPECT_EQ(U8(m_form->GetTitle()), "Tessvarn   ●115、百度、快传、千易、GOOD●");
    EXPECT_EQ(m_form->GetClientSize(), wxSize(550, 322)) << "at 96 dpi";
    const wxIcon icon = m_form->GetIcon();
    ASSERT_TRUE(icon.IsOk());
    EXPECT_EQ(icon.GetSize(), wxSize(32, 32));
    EXPECT_FALSE(icon.ConvertToImage().HasAlpha()) << "the icon is 24-bit colour";
    EXPECT_FALSE(m_form->HasFlag(wxRESIZE_BORDER)) << "the layout is fixed";
}

TEST_F(LayoutTest, EveryControlIsOfItsKindWithItsCaption) {
    for (const Row& row : kLayout) {
        SCOPED_TRACE(row.name);
        wxWindow* w = Control(row.name);
        ASSERT_NE(w, nullptr);
        EXPECT_TRUE(IsKind(w, row.kind));
        if (*row.caption) {
            EXPECT_EQ(U8(w->GetLabel()), row.caption);
        }
        if (row.kind == Kind::kLine) {
            auto* line = static_cast<window::LineShape*>(w);
            const double scale = 96.0 / 1440;
            EXPECT_EQ(line->From(), wxPoint(int(std::lround(row.left * scale)),
                                            int(std::lround(row.top * scale))));
            EXPECT_EQ(line->To(), wxPoint(int(std::lround(row.width * scale)),
                                          int(std::lround(row.height * scale))));
        }
    }
}

// Each row of the drawn box of addresses pairs a box with the label on its left, on the same
// line, as the person reads them; the rows stand top to bottom, and the link kinds in the
// order the links are printed.
TEST(LinkBoxes, EachBoxIsPairedWithTheLabelBesideIt) {
    int top = -1;
    std::vector<encoding::LinkKind> kinds;
    for (const window::LinkBoxRole& role : window::kLinkBoxes) {
        SCOPED_TRACE(role.box);
        const Row& box = window::DesignOf(role.box);
        const Row& label = window::DesignOf(role.label);
        ASSERT_EQ(std::string_view(box.name), role.box);
        ASSERT_EQ(std::string_view(label.name), role.label);
        EXPECT_EQ(label.top, box.top);
        EXPECT_LT(label.left + label.width, box.left);
        for (const Row& other : kLayout) {
            if (other.kind != Kind::kLabel || other.top != box.top || other.left > box.left)
                continue;
            EXPECT_LE(other.left, label.left) << other.name << " stands between";
        }
        EXPECT_GT(box.top, top);
        top = box.top;
        if (role.kind) kinds.push_back(*role.kind);
    }
    EXPECT_EQ(kinds, std::vector(encoding::kAllLinkKinds.begin(), encoding::kAllLinkKinds.end()));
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

TEST_F(LayoutTest, StartsEmptyWithTheFocusInText1) {
    EXPECT_EQ(wxWindow::FindFocus(), Control("Text1"));
    for (const char* name : {"Text1", "Text2", "Text3", "Text4", "Text5"}) {
        SCOPED_TRACE(name);
        auto* box = Find<wxTextCtrl>(m_form, name);
        ASSERT_NE(box, nullptr);
        EXPECT_TRUE(box->IsEmpty());
        EXPECT_TRUE(box->IsEditable());
        EXPECT_TRUE(box->IsSingleLine());
        // Enter in the page address presses 解析 (FocusTest); in the others it does nothing.
        EXPECT_EQ(box->HasFlag(wxTE_PROCESS_ENTER), name == std::string("Text1"));
    }
    EXPECT_FALSE(m_form->GetDefaultItem());
}

}  // namespace
}  // namespace tessvarn_test

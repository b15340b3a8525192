// Pictures of the window as the X server shows it, at start and after an address is pasted,
// saved as PNG files in the build tree (tests/window/screenshots) for a person to look at.
#include <gtk/gtk.h>
#include <wx/clipbrd.h>
#include <wx/filename.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>

#include <memory>
#include <string>

#include "form1_fixture.h"

namespace tessvarn_test {
namespace {

struct PixbufDeleter {
    void operator()(GdkPixbuf* p) const { g_object_unref(p); }
};
using Pixbuf = std::unique_ptr<GdkPixbuf, PixbufDeleter>;

class ScreenshotTest : public Form1Test {
  protected:
    // The window's client area as the X server holds it, saved as `name`.png.
    Pixbuf Capture(const char* name) {
        RunFor(300ms);  // let the window finish drawing
        GdkWindow* window = gtk_widget_get_window(m_form->GetHandle());
        const wxSize size = m_form->GetClientSize();
        Pixbuf shot(gdk_pixbuf_get_from_window(window, 0, 0, size.x, size.y));
        EXPECT_TRUE(shot);
        if (!shot) return shot;
        wxFileName::Mkdir(TESSVARN_SCREENSHOT_DIR, wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL);
        const std::string path = std::string(TESSVARN_SCREENSHOT_DIR) + "/" + name + ".png";
        GError* error = nullptr;
        EXPECT_TRUE(gdk_pixbuf_save(shot.get(), path.c_str(), "png", &error, nullptr))
            << (error ? error->message : "");
        if (error) g_error_free(error);
        return shot;
    }

    // How many pixels of `area` are dark, as drawn text is on the default light theme.
    static int DarkPixels(const Pixbuf& shot, wxRect area) {
        const int stride = gdk_pixbuf_get_rowstride(shot.get());
        const int channels = gdk_pixbuf_get_n_channels(shot.get());
        const guchar* pixels = gdk_pixbuf_read_pixels(shot.get());
        int dark = 0;
        for (int y = area.y; y < area.GetBottom(); ++y) {
            for (int x = area.x; x < area.GetRight(); ++x) {
                const guchar* p = pixels + y * stride + x * channels;
                if (p[0] + p[1] + p[2] < 3 * 96) ++dark;
            }
        }
        return dark;
    }

    // The inside of a control, without its border, in client coordinates.
    wxRect Inside(const char* name) const {
        wxWindow* w = Control(name);
        return wxRect(w->GetScreenPosition() - m_form->ClientToScreen(wxPoint()), w->GetSize())
            .Deflate(4);
    }
};

TEST_F(ScreenshotTest, AtStartAndAfterAnAddressIsPasted) {
    const Pixbuf start = Capture("form1_start");
    ASSERT_TRUE(start);
    EXPECT_EQ(gdk_pixbuf_get_width(start.get()), 550);
    EXPECT_EQ(gdk_pixbuf_get_height(start.get()), 322);
    // Captions are drawn; the boxes are empty.
    for (const char* label : {"Label1", "Label2", "Label3", "Label4", "Label5", "Label6"}) {
        EXPECT_GT(DarkPixels(start, Inside(label)), 20) << label;
    }
    for (const char* box : {"Text2", "Text3", "Text4", "Text5"}) {
        EXPECT_EQ(DarkPixels(start, Inside(box)), 0) << box;
    }

    {
        wxClipboardLocker lock;
        ASSERT_TRUE(wxTheClipboard->SetData(
            new wxTextDataObject(wxString::FromUTF8("http://dl.example.com/软件/安装包.exe"))));
    }
    auto* text2 = Find<wxTextCtrl>(m_form, "Text2");
    text2->SetFocus();
    ASSERT_TRUE(RunUntil([&] { return wxWindow::FindFocus() == text2; }));
    wxUIActionSimulator().Char('v', wxMOD_CONTROL);
    ASSERT_TRUE(RunUntil([&] { return !text2->IsEmpty(); }));

    const Pixbuf pasted = Capture("form1_pasted");
    ASSERT_TRUE(pasted);
    for (const char* box : {"Text2", "Text3", "Text4", "Text5"}) {
        EXPECT_GT(DarkPixels(pasted, Inside(box)), 50) << box << " shows no text";
    }
}

}  // namespace
}  // namespace tessvarn_test

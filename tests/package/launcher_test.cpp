// The launcher's files as they are installed: the desktop entry and the AppStream metainfo
// pass their validators without a word, the metainfo names this version, and each icon is
// the size its folder says, on a transparent ground.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "programs.h"

namespace tessvarn_test {
namespace {

const std::string kDesktopFile = TESSVARN_APP_RESOURCES "/" TESSVARN_APP_ID ".desktop";
const std::string kMetainfo = TESSVARN_APP_BINARY_DIR "/" TESSVARN_APP_ID ".metainfo.xml";

std::string Contents(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(Launcher, ValidatorsHaveNothingToSay) {
    const ToolRun desktop = RunProgram({"desktop-file-validate", kDesktopFile});
    EXPECT_EQ(desktop.status, 0);
    EXPECT_EQ(desktop.out + desktop.err, "");
    const ToolRun metainfo =
        RunProgram({"appstreamcli", "validate", "--no-net", "--pedantic", "--no-color", kMetainfo});
    EXPECT_TRUE(AppStreamPasses(metainfo));
}

TEST(Launcher, MetainfoNamesThisRelease) {
    const std::string metainfo = Contents(kMetainfo);
    EXPECT_NE(metainfo.find("<release version=\"" TESSVARN_VERSION
                            "\" date=\"" TESSVARN_RELEASE_DATE "\"/>"),
              std::string::npos)
        << metainfo;
    EXPECT_NE(
        metainfo.find("<launchable type=\"desktop-id\">" TESSVARN_APP_ID ".desktop</launchable>"),
        std::string::npos);
    EXPECT_NE(Contents(kDesktopFile).find("\nIcon=" TESSVARN_APP_ID "\n"), std::string::npos);
}

TEST(Launcher, IconsAreTheirSizeOnATransparentGround) {
    for (int size : {16, 24, 32, 48, 64, 128, 256}) {
        SCOPED_TRACE(size);
        const std::string path = std::string(TESSVARN_APP_RESOURCES "/icons/hicolor/") +
                                 std::to_string(size) + "x" + std::to_string(size) +
                                 "/apps/" TESSVARN_APP_ID ".png";
        GError* error = nullptr;
        GdkPixbuf* icon = gdk_pixbuf_new_from_file(path.c_str(), &error);
        ASSERT_NE(icon, nullptr) << (error ? error->message : path);
        EXPECT_EQ(gdk_pixbuf_get_width(icon), size);
        EXPECT_EQ(gdk_pixbuf_get_height(icon), size);
        ASSERT_TRUE(gdk_pixbuf_get_has_alpha(icon));
        ASSERT_EQ(gdk_pixbuf_get_n_channels(icon), 4);
        const guchar* pixels = gdk_pixbuf_read_pixels(icon);
        const int stride = gdk_pixbuf_get_rowstride(icon);
        auto alpha = [&](int x, int y) { return pixels[y * stride + x * 4 + 3]; };
        // The tile's rounded corners leave the image's corners clear, whatever the panel's
        // colour (at most the faint edge of the curve's smoothing at the smallest sizes); the
        // tile itself, edge to edge along the middle, is opaque.
        const int last = size - 1;
        for (auto [x, y] : {std::pair{0, 0}, {last, 0}, {0, last}, {last, last}})
            EXPECT_LE(alpha(x, y), 16) << "at " << x << "," << y;
        for (int i = 0; i < size; ++i) {
            EXPECT_EQ(alpha(i, size / 2), 255) << "at " << i << "," << size / 2;
            EXPECT_EQ(alpha(size / 2, i), 255) << "at " << size / 2 << "," << i;
        }
        g_object_unref(icon);
    }
    EXPECT_TRUE(std::filesystem::is_regular_file(
        TESSVARN_APP_RESOURCES "/icons/hicolor/scalable/apps/" TESSVARN_APP_ID ".svg"));
}

}  // namespace
}  // namespace tessvarn_test

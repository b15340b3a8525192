#pragma once

// The main window's design: every control of Form1 with its kind, place and size in twips and
// its caption, back to front. The window is built from this table, and its layout test and
// the bare-frame start-up benchmark read it. The controls keep the design's names (Form1,
// Text1 ... Text5, Command1, Label1 ... Label7, Line1 ... Line5, WebBrowser1), which the
// window's members and handlers mirror.

#include <array>
#include <string_view>

namespace window {

/// What a control of the design is.
enum class ControlKind { kBrowser, kTextBox, kFrame, kButton, kLabel, kLine };

/// One control of the design. Command1 and Text1 belong to Frame1 and are placed relative to
/// its outer corner; all others relative to the client area. A line gives its end points
/// (left, top) and (right, bottom) in place of a place and a size.
struct ControlDesign {
    const char* name;
    ControlKind kind;
    /// UTF-8; empty for the boxes, the lines and the browser.
    const char* caption;
    int left, top, width, height;
    /// Whether its caption is set in the captions' font (宋体, 12 pt, or its stand-in).
    bool captionFont;

    constexpr bool InFrame1() const {
        return std::string_view(name) == "Command1" || std::string_view(name) == "Text1";
    }
    constexpr int Right() const { return width; }
    constexpr int Bottom() const { return height; }
};

/// The client area, in twips.
inline constexpr int kClientWidthTwips = 8250;
inline constexpr int kClientHeightTwips = 4830;

inline constexpr std::array<ControlDesign, 20> kForm1Design = {{
    {"WebBrowser1", ControlKind::kBrowser, "", 8280, 1320, 30, 255, false},
    {"Text5", ControlKind::kTextBox, "", 1440, 3840, 6375, 375, false},
    {"Text4", ControlKind::kTextBox, "", 1440, 3240, 6375, 375, false},
    {"Text3", ControlKind::kTextBox, "", 1440, 2640, 6375, 375, false},
    {"Text2", ControlKind::kTextBox, "", 1440, 2040, 6375, 375, false},
    {"Frame1", ControlKind::kFrame, "网页地址", 240, 240, 7815, 975, false},
    {"Command1", ControlKind::kButton, "解析", 6480, 240, 975, 450, false},
    {"Text1", ControlKind::kTextBox, "", 240, 360, 5655, 375, false},
    {"Label7", ControlKind::kLabel, "Tessvarn 工作组", 5880, 4600, 2415, 255, false},
    {"Label6", ControlKind::kLabel, "瓦恩制作", 3360, 4560, 1095, 255, true},
    {"Line5", ControlKind::kLine, "", 8040, 1680, 8040, 4440, false},
    {"Line4", ControlKind::kLine, "", 120, 4440, 8040, 4440, false},
    {"Line3", ControlKind::kLine, "", 480, 1680, 120, 1680, false},
    {"Line2", ControlKind::kLine, "", 120, 1680, 120, 4440, false},
    {"Line1", ControlKind::kLine, "", 1320, 1680, 8040, 1680, false},
    {"Label5", ControlKind::kLabel, "下载地址", 480, 1560, 735, 255, false},
    {"Label4", ControlKind::kLabel, "旋风下载", 240, 3840, 1155, 375, true},
    {"Label3", ControlKind::kLabel, "快车下载", 240, 3240, 1155, 375, true},
    {"Label2", ControlKind::kLabel, "迅雷下载", 240, 2640, 1155, 375, true},
    {"Label1", ControlKind::kLabel, "普通下载", 240, 2040, 1155, 375, true},
}};

/// The row of kForm1Design named `name`; the first row for a name it lacks.
constexpr const ControlDesign& DesignOf(std::string_view name) {
    for (const ControlDesign& row : kForm1Design)
        if (std::string_view(row.name) == name) return row;
    return kForm1Design[0];
}

}  // namespace window

#pragma once

// The main window's design: every control of Form1 with its kind, place and size in twips and
// its caption, back to front, and the role of each box of the drawn box of addresses. The
// window is built from these tables, and its layout test and the bare-frame start-up benchmark
// read them. The controls keep the design's names (Form1, Text1 ... Text5, Command1, Label1 ...
// Label7, Line1 ... Line5, WebBrowser1), which the window's handlers mirror.

#include <array>
#include <optional>
#include <string_view>

#include "encoding/link_forms.h"

namespace window {

/// What a control of the design is.
enum class ControlKind { kBrowser, kTextBox, kFrame, kButton, kLabel, kLine };

/// One control of the design. A control that belongs to a frame is placed relative to the
/// frame's outer corner; all others relative to the client area. A line gives its end points
/// (left, top) and (right, bottom) in place of a place and a size.
struct ControlDesign {
    const char* name;
    ControlKind kind;
    /// UTF-8; empty for the boxes, the lines and the browser.
    const char* caption;
    int left, top, width, height;
    /// Whether its caption is set in the captions' font (宋体, 12 pt, or its stand-in).
    bool captionFont;
    /// The name of the frame it belongs to; nullptr for none.
    const char* frame;

    constexpr int Right() const { return width; }
    constexpr int Bottom() const { return height; }
};

/// The client area, in twips.
inline constexpr int kClientWidthTwips = 8250;
inline constexpr int kClientHeightTwips = 4830;

inline constexpr std::array<ControlDesign, 20> kForm1Design = {{
    {"WebBrowser1", ControlKind::kBrowser, "", 8280, 1320, 30, 255, false, nullptr},
    {"Text5", ControlKind::kTextBox, "", 1440, 3840, 6375, 375, false, nullptr},
    {"Text4", ControlKind::kTextBox, "", 1440, 3240, 6375, 375, false, nullptr},
    {"Text3", ControlKind::kTextBox, "", 1440, 2640, 6375, 375, false, nullptr},
    {"Text2", ControlKind::kTextBox, "", 1440, 2040, 6375, 375, false, nullptr},
    {"Frame1", ControlKind::kFrame, "网页地址", 240, 240, 7815, 975, false, nullptr},
    {"Command1", ControlKind::kButton, "解析", 6480, 240, 975, 450, false, "Frame1"},
    {"Text1", ControlKind::kTextBox, "", 240, 360, 5655, 375, false, "Frame1"},
    {"Label7", ControlKind::kLabel, "Tessvarn 工作组", 5880, 4600, 2415, 255, false, nullptr},
    {"Label6", ControlKind::kLabel, "瓦恩制作", 3360, 4560, 1095, 255, true, nullptr},
    {"Line5", ControlKind::kLine, "", 8040, 1680, 8040, 4440, false, nullptr},
    {"Line4", ControlKind::kLine, "", 120, 4440, 8040, 4440, false, nullptr},
    {"Line3", ControlKind::kLine, "", 480, 1680, 120, 1680, false, nullptr},
    {"Line2", ControlKind::kLine, "", 120, 1680, 120, 4440, false, nullptr},
    {"Line1", ControlKind::kLine, "", 1320, 1680, 8040, 1680, false, nullptr},
    {"Label5", ControlKind::kLabel, "下载地址", 480, 1560, 735, 255, false, nullptr},
    {"Label4", ControlKind::kLabel, "旋风下载", 240, 3840, 1155, 375, true, nullptr},
    {"Label3", ControlKind::kLabel, "快车下载", 240, 3240, 1155, 375, true, nullptr},
    {"Label2", ControlKind::kLabel, "迅雷下载", 240, 2640, 1155, 375, true, nullptr},
    {"Label1", ControlKind::kLabel, "普通下载", 240, 2040, 1155, 375, true, nullptr},
}};

/// The row of kForm1Design named `name`; the first row for a name it lacks.
constexpr const ControlDesign& DesignOf(std::string_view name) {
    for (const ControlDesign& row : kForm1Design)
        if (std::string_view(row.name) == name) return row;
    return kForm1Design[0];
}

/// One row of the drawn box of addresses: a box, the label that captions it, and the kind of
/// link it shows. The row without a kind is the normal download address, whose change
/// (Text2_Change) writes each other row's link of it; each row's box is emptied, in this order,
/// when the share page's address changes (Text1_Change).
struct LinkBoxRole {
    const char* box;
    const char* label;
    std::optional<encoding::LinkKind> kind;
};

/// The rows of the drawn box of addresses, top to bottom, which is also their order for Tab
/// and for screen readers.
inline constexpr std::array<LinkBoxRole, 4> kLinkBoxes = {{
    {"Text2", "Label1", std::nullopt},
    {"Text3", "Label2", encoding::LinkKind::kThunder},
    {"Text4", "Label3", encoding::LinkKind::kFlashGet},
    {"Text5", "Label4", encoding::LinkKind::kQqdl},
}};

/// The label whose caption names the drawn box of addresses, for screen readers.
inline constexpr const char* kLinkBoxesCaption = "Label5";

/// Whether kForm1Design has a control of `kind` named `name`.
constexpr bool IsDesigned(std::string_view name, ControlKind kind) {
    for (const ControlDesign& row : kForm1Design)
        if (std::string_view(row.name) == name) return row.kind == kind;
    return false;
}

static_assert(
    [] {
        int addresses = 0;
        for (const LinkBoxRole& row : kLinkBoxes) {
            if (!IsDesigned(row.box, ControlKind::kTextBox)) return false;
            if (!IsDesigned(row.label, ControlKind::kLabel)) return false;
            if (!row.kind) ++addresses;
        }
        for (encoding::LinkKind kind : encoding::kAllLinkKinds) {
            int boxes = 0;
            for (const LinkBoxRole& row : kLinkBoxes) boxes += row.kind == kind ? 1 : 0;
            if (boxes != 1) return false;
        }
        return addresses == 1 && IsDesigned(kLinkBoxesCaption, ControlKind::kLabel);
    }(),
    "one box of the design for the address and for each kind of link, each with a label");

}  // namespace window

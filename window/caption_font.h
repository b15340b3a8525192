#pragma once

#include <wx/font.h>
#include <wx/string.h>

namespace window {

/// The face that stands for 宋体 on this machine: 宋体 itself (as "SimSun", "宋体" or "NSimSun")
/// when it is installed; otherwise the first font of fontconfig's Simplified Chinese serif
/// preference that covers every character of `text`; otherwise the first Simplified Chinese
/// font that does. Empty when no installed font covers `text`, so the toolkit's default face
/// is used.
wxString CaptionFaceName(const wxString& text);

/// 宋体 (or CaptionFaceName's stand-in for it) at 12 pt, regular weight, with the GB2312
/// character set, for captions whose characters are those of `text`.
wxFont CaptionFont(const wxString& text);

/// True when the installed font that fontconfig gives for the face `face` is that face
/// (not a substitute) and has a glyph for every character of `text`.
bool FaceCovers(const wxString& face, const wxString& text);

}  // namespace window

#include "window/caption_font.h"

#include <fontconfig/fontconfig.h>

#include <array>
#include <memory>
#include <string>

namespace window {
namespace {

struct PatternDeleter {
    void operator()(FcPattern* p) const { FcPatternDestroy(p); }
};
struct FontSetDeleter {
    void operator()(FcFontSet* s) const { FcFontSetDestroy(s); }
};
using Pattern = std::unique_ptr<FcPattern, PatternDeleter>;
using FontSet = std::unique_ptr<FcFontSet, FontSetDeleter>;

const FcChar8* Utf8(const std::string& s) { return reinterpret_cast<const FcChar8*>(s.c_str()); }

bool CoversAll(const FcPattern* font, const wxString& text) {
    FcCharSet* charset = nullptr;
    if (FcPatternGetCharSet(font, FC_CHARSET, 0, &charset) != FcResultMatch) return false;
    for (wxUniChar c : text) {
        if (!FcCharSetHasChar(charset, static_cast<FcChar32>(c.GetValue()))) return false;
    }
    return true;
}

// True when one of the font's family names is `family` (fonts often carry an English and a
// Chinese name).
bool HasFamily(const FcPattern* font, const std::string& family) {
    FcChar8* name = nullptr;
    for (int i = 0; FcPatternGetString(font, FC_FAMILY, i, &name) == FcResultMatch; ++i) {
        if (FcStrCmpIgnoreCase(name, Utf8(family)) == 0) return true;
    }
    return false;
}

// The font fontconfig would draw `family` with, after its usual substitutions.
Pattern Match(const std::string& family, const char* lang) {
    Pattern pattern(FcPatternCreate());
    FcPatternAddString(pattern.get(), FC_FAMILY, Utf8(family));
    if (lang) FcPatternAddString(pattern.get(), FC_LANG, reinterpret_cast<const FcChar8*>(lang));
    FcConfigSubstitute(nullptr, pattern.get(), FcMatchPattern);
    FcDefaultSubstitute(pattern.get());
    FcResult result = FcResultNoMatch;
    return Pattern(FcFontMatch(nullptr, pattern.get(), &result));
}

// The first font in fontconfig's order of preference for `generic` in Simplified Chinese that
// covers `text`, by its first family name.
wxString FirstCovering(const char* generic, const wxString& text) {
    Pattern pattern(FcPatternCreate());
    FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(generic));
    FcPatternAddString(pattern.get(), FC_LANG, reinterpret_cast<const FcChar8*>("zh-cn"));
    FcConfigSubstitute(nullptr, pattern.get(), FcMatchPattern);
    FcDefaultSubstitute(pattern.get());
    FcResult result = FcResultNoMatch;
    FontSet fonts(FcFontSort(nullptr, pattern.get(), FcFalse, nullptr, &result));
    if (!fonts) return {};
    for (int i = 0; i < fonts->nfont; ++i) {
        FcChar8* family = nullptr;
        if (!CoversAll(fonts->fonts[i], text)) continue;
        if (FcPatternGetString(fonts->fonts[i], FC_FAMILY, 0, &family) != FcResultMatch) continue;
        return wxString::FromUTF8(reinterpret_cast<const char*>(family));
    }
    return {};
}

}  // namespace

wxString CaptionFaceName(const wxString& text) {
    if (!FcInit()) return {};
    static constexpr std::array<const char*, 3> kSongTi = {"SimSun", "宋体", "NSimSun"};
    for (const char* face : kSongTi) {
        Pattern font = Match(face, "zh-cn");
        if (font && HasFamily(font.get(), face)) return wxString::FromUTF8(face);
    }
    // Usually fontconfig's best Simplified Chinese serif covers the text; a full sort of the
    // installed fonts is needed only when it does not.
    if (Pattern font = Match("serif", "zh-cn"); font && CoversAll(font.get(), text)) {
        FcChar8* family = nullptr;
        if (FcPatternGetString(font.get(), FC_FAMILY, 0, &family) == FcResultMatch)
            return wxString::FromUTF8(reinterpret_cast<const char*>(family));
    }
    for (const char* generic : {"serif", "sans-serif"}) {
        wxString face = FirstCovering(generic, text);
        if (!face.empty()) return face;
    }
    return {};
}

wxFont CaptionFont(const wxString& text) {
    return wxFont(wxFontInfo(12)
                      .FaceName(CaptionFaceName(text))
                      .Weight(wxFONTWEIGHT_NORMAL)
                      .Encoding(wxFONTENCODING_GB2312));
}

bool FaceCovers(const wxString& face, const wxString& text) {
    if (!FcInit()) return false;
    const std::string family = face.utf8_string();
    Pattern font = Match(family, nullptr);
    return font && HasFamily(font.get(), family) && CoversAll(font.get(), text);
}

}  // namespace window

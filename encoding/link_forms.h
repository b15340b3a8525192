#pragma once

#include <string>
#include <string_view>

namespace encoding {

/// Scheme prefixes and markers of the three download-manager link forms, exactly as the
/// managers expect them.
inline constexpr std::string_view kThunderPrefix = "thunder://";
inline constexpr std::string_view kFlashGetPrefix = "Flashget://";
inline constexpr std::string_view kQqdlPrefix = "qqdl://";
inline constexpr std::u16string_view kThunderOpen = u"AA";
inline constexpr std::u16string_view kThunderClose = u"ZZ";
inline constexpr std::u16string_view kFlashGetMarker = u"[FLASHGET]";

/// "thunder://" + Base64("AA" + address + "ZZ"). The address is used unchanged.
std::string ThunderLink(std::u16string_view address);

/// "Flashget://" + Base64("[FLASHGET]" + address + "[FLASHGET]"). The address is used unchanged.
std::string FlashGetLink(std::u16string_view address);

/// "qqdl://" + Base64(address). The address is used unchanged.
std::string QqdlLink(std::u16string_view address);

}  // namespace encoding

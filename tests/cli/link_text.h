#pragma once

#include <string>
#include <string_view>

#include "encoding/base64.h"

namespace testing_support {

// Links over any bytes, made the way any tool makes them (the window's encoder takes text):
// the scheme, then the Base64 of the bytes in the form's markers.
inline std::string Base64(std::string_view bytes) { return encoding::EncodeBase64Bytes(bytes); }
inline std::string Qqdl(std::string_view bytes) { return "qqdl://" + Base64(bytes); }
inline std::string Thunder(std::string_view bytes) {
    return "thunder://" + Base64("AA" + std::string(bytes) + "ZZ");
}
inline std::string FlashGet(std::string_view bytes, std::string_view close = "[FLASHGET]") {
    return "Flashget://" + Base64("[FLASHGET]" + std::string(bytes) + std::string(close));
}

}  // namespace testing_support

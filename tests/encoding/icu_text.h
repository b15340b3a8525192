#pragma once

#include <unicode/ustring.h>

#include <optional>
#include <string>
#include <string_view>

namespace testing_support {

// ICU's strict UTF-8 reading, to check ours against: nothing when the bytes are not UTF-8.
inline std::optional<std::u16string> IcuFromUtf8(std::string_view bytes) {
    std::u16string text(bytes.size(), u'\0');
    int32_t length = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strFromUTF8(reinterpret_cast<UChar*>(text.data()), static_cast<int32_t>(text.size()), &length,
                  bytes.data(), static_cast<int32_t>(bytes.size()), &status);
    if (U_FAILURE(status)) return std::nullopt;
    text.resize(static_cast<std::size_t>(length));
    return text;
}

// ICU's UTF-8 writing; nothing for text with a lone surrogate.
inline std::optional<std::string> IcuToUtf8(std::u16string_view text) {
    std::string bytes(text.size() * 3, '\0');
    int32_t length = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strToUTF8(bytes.data(), static_cast<int32_t>(bytes.size()), &length,
                reinterpret_cast<const UChar*>(text.data()), static_cast<int32_t>(text.size()),
                &status);
    if (U_FAILURE(status)) return std::nullopt;
    bytes.resize(static_cast<std::size_t>(length));
    return bytes;
}

}  // namespace testing_support

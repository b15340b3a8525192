#pragma once

// Whether this build runs under AddressSanitizer: its shadow memory and its quarantine of
// freed memory, not the program's, would then make the peaks that memory tests measure.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kUnderAddressSanitizer = true;
#elif defined(__has_feature)
inline constexpr bool kUnderAddressSanitizer = __has_feature(address_sanitizer);
#else
inline constexpr bool kUnderAddressSanitizer = false;
#endif

#pragma once

// Under AddressSanitizer every allocation costs many times more: CPU times and
// memory figures say nothing about the code, and big cases take minutes.
inline constexpr bool kUnderAddressSanitizer =
#if defined(__SANITIZE_ADDRESS__)
    true;
#elif defined(__has_feature)
    __has_feature(address_sanitizer);
#else
    false;
#endif

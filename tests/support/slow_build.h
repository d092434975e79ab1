#pragma once
// Waits for a real process of this build. Under AddressSanitizer or ThreadSanitizer the program
// runs several times slower (and its uninstrumented libraries pay for the checked allocator), so
// a time budget meant for a plain build is stretched there; what is waited for stays the same.

namespace quarlo::test {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr int SLOW_BUILD_FACTOR = 4;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
inline constexpr int SLOW_BUILD_FACTOR = 4;
#else
inline constexpr int SLOW_BUILD_FACTOR = 1;
#endif
#else
inline constexpr int SLOW_BUILD_FACTOR = 1;
#endif

// A wait of `ms` milliseconds in a plain build, longer in a sanitizer build.
constexpr int build_ms(int ms) { return ms * SLOW_BUILD_FACTOR; }

}  // namespace quarlo::test

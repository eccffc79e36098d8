#pragma once

// Whether a test may hold a recording's frame count against the time it ran. The capture
// schedule takes back lateness a little at a time, so a capture thread slowed down many times
// over (as the thread checker slows every memory access) records fewer frames than the clock
// says without anything being wrong; the plain and address-checked builds check the rate.
namespace zentrel::engine::test {

#if defined(__SANITIZE_THREAD__)
inline constexpr bool RateFollowsTheClock = false;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
inline constexpr bool RateFollowsTheClock = false;
#else
inline constexpr bool RateFollowsTheClock = true;
#endif
#else
inline constexpr bool RateFollowsTheClock = true;
#endif

}  // namespace zentrel::engine::test

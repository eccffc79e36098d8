#pragma once

#include <compare>
#include <cstdint>

namespace zentrel::versioncheck {

// A program version as the version file names it. Versions are ranked as
// major * 10000 + minor * 100 + build, so "2 10 5" ranks above 2.9.30; the rank is 64-bit so that
// large numbers from a damaged file cannot wrap round.
struct VersionNumber {
    uint32_t major = 0;
    uint32_t minor = 0;
    uint32_t build = 0;

    int64_t rank() const { return int64_t{major} * 10000 + int64_t{minor} * 100 + int64_t{build}; }
    bool isNewerThan(const VersionNumber& other) const { return rank() > other.rank(); }
    bool operator==(const VersionNumber&) const = default;
};

}  // namespace zentrel::versioncheck

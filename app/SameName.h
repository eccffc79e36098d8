#pragma once

#include <string_view>

namespace zentrel {

// Stored setting names compare without regard to ASCII case, in the options file and in the
// settings table alike ("width" is Width); other bytes must match exactly.
inline bool sameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

}  // namespace zentrel

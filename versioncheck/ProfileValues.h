#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zentrel::versioncheck {

// Where the "Vcheck" values live: the program's profile, or the options file while that is in
// use. UI thread only.
class ProfileValues {
public:
    virtual ~ProfileValues() = default;
    virtual uint32_t readInt(std::string_view section, std::string_view entry,
                             uint32_t fallback) = 0;
    virtual bool writeInt(std::string_view section, std::string_view entry, uint32_t value) = 0;
    virtual std::string readString(std::string_view section, std::string_view entry,
                                   std::string_view fallback) = 0;
    virtual bool writeString(std::string_view section, std::string_view entry,
                             std::string_view value) = 0;
};

}  // namespace zentrel::versioncheck

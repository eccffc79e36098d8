#pragma once

#include <map>
#include <string>
#include <utility>

#include "versioncheck/ProfileValues.h"

namespace zentrel::versioncheck::test {

// The "Vcheck" values in memory, with every write counted.
class FakeProfile : public ProfileValues {
public:
    uint32_t readInt(std::string_view section, std::string_view entry, uint32_t fallback) override {
        auto it = ints.find(key(section, entry));
        return it == ints.end() ? fallback : it->second;
    }
    bool writeInt(std::string_view section, std::string_view entry, uint32_t value) override {
        ints[key(section, entry)] = value;
        ++writes;
        return true;
    }
    std::string readString(std::string_view section, std::string_view entry,
                           std::string_view fallback) override {
        auto it = strings.find(key(section, entry));
        return it == strings.end() ? std::string(fallback) : it->second;
    }
    bool writeString(std::string_view section, std::string_view entry,
                     std::string_view value) override {
        strings[key(section, entry)] = std::string(value);
        ++writes;
        return true;
    }
    static std::string key(std::string_view section, std::string_view entry) {
        return std::string(section) + "/" + std::string(entry);
    }
    bool hasInt(std::string_view entry) const { return ints.count(key("Vcheck", entry)) != 0; }
    uint32_t intValue(std::string_view entry) const { return ints.at(key("Vcheck", entry)); }
    std::string stringValue(std::string_view entry) const {
        auto it = strings.find(key("Vcheck", entry));
        return it == strings.end() ? std::string() : it->second;
    }

    std::map<std::string, uint32_t> ints;
    std::map<std::string, std::string> strings;
    int writes = 0;
};

}  // namespace zentrel::versioncheck::test

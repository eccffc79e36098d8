#pragma once

#include "app/SettingsPersistence.h"
#include "versioncheck/ProfileValues.h"

namespace zentrel::versioncheck {

// The "Vcheck" values through the settings storage: the registry profile, or the options list
// while an options file is in use. UI thread only.
class PersistenceProfileValues : public ProfileValues {
public:
    explicit PersistenceProfileValues(SettingsPersistence& persistence)
        : m_persistence(persistence) {}

    uint32_t readInt(std::string_view section, std::string_view entry, uint32_t fallback) override {
        return m_persistence.GetProfileInt(section, entry, fallback);
    }
    bool writeInt(std::string_view section, std::string_view entry, uint32_t value) override {
        return m_persistence.WriteProfileInt(section, entry, value);
    }
    std::string readString(std::string_view section, std::string_view entry,
                           std::string_view fallback) override {
        return m_persistence.GetProfileString(section, entry, fallback);
    }
    bool writeString(std::string_view section, std::string_view entry,
                     std::string_view value) override {
        return m_persistence.WriteProfileString(section, entry, value);
    }

private:
    SettingsPersistence& m_persistence;
};

}  // namespace zentrel::versioncheck

#include "app/FrameworkProfile.h"

#include "registry/RegistryKey.h"

namespace zentrel {

std::string FrameworkProfile::sectionPath(std::string_view section) const {
    return "Software\\" + m_registryKey + "\\" + std::string(section);
}

uint32_t FrameworkProfile::readInt(std::string_view section, std::string_view entry,
                                   uint32_t fallback) const {
    auto key = RegistryKey::open(Hive::CurrentUser, sectionPath(section), m_store);
    auto value = key ? key->queryDword(entry) : std::nullopt;
    return value.value_or(fallback);
}

bool FrameworkProfile::writeInt(std::string_view section, std::string_view entry, uint32_t value) {
    auto key = RegistryKey::create(Hive::CurrentUser, sectionPath(section), m_store);
    return key && key->setDword(entry, value) && key->save();
}

std::string FrameworkProfile::readString(std::string_view section, std::string_view entry,
                                         std::string_view fallback) const {
    auto key = RegistryKey::open(Hive::CurrentUser, sectionPath(section), m_store);
    auto value = key ? key->queryText(entry) : std::nullopt;
    return value ? *value : std::string(fallback);
}

bool FrameworkProfile::writeString(std::string_view section, std::string_view entry,
                                   std::string_view value) {
    auto key = RegistryKey::create(Hive::CurrentUser, sectionPath(section), m_store);
    return key && key->setText(entry, value) && key->save();
}

}  // namespace zentrel

#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "registry/RegistryStore.h"

namespace zentrel {

// The program's own profile values ("IniReadTime" of section "Window", the
// version check's "Vcheck" values), kept under
// HKCU\Software\<registry key>\<section> as REG_DWORD and REG_SZ values.
// UI thread only.
class FrameworkProfile {
public:
    FrameworkProfile(RegistryStore& store, std::string registryKey)
        : m_store(store), m_registryKey(std::move(registryKey)) {}

    uint32_t readInt(std::string_view section, std::string_view entry, uint32_t fallback) const;
    bool writeInt(std::string_view section, std::string_view entry, uint32_t value);
    std::string readString(std::string_view section, std::string_view entry,
                           std::string_view fallback) const;
    bool writeString(std::string_view section, std::string_view entry, std::string_view value);

private:
    std::string sectionPath(std::string_view section) const;

    RegistryStore& m_store;
    std::string m_registryKey;
};

}  // namespace zentrel

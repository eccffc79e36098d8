#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "registry/RegistryStore.h"

namespace zentrel {

// An open key of the registry store. Changes made through a handle are saved
// to the hive file when the handle closes (or on save()), so a group of values
// written together costs one locked file replacement.
//
// Use from one thread at a time; the store behind it is shared and locked.
class RegistryKey {
public:
    // The key when it exists.
    static std::optional<RegistryKey> open(Hive hive, std::string_view path,
                                           RegistryStore& store = RegistryStore::processStore());
    // The key, created with its missing parents when needed.
    static std::optional<RegistryKey> create(Hive hive, std::string_view path,
                                             RegistryStore& store = RegistryStore::processStore());

    RegistryKey(RegistryKey&& other) noexcept;
    RegistryKey& operator=(RegistryKey&& other) noexcept;
    RegistryKey(const RegistryKey&) = delete;
    RegistryKey& operator=(const RegistryKey&) = delete;
    ~RegistryKey();

    Hive hive() const { return m_hive; }
    const std::string& path() const { return m_path; }

    std::optional<RegValue> queryValue(std::string_view name) const;
    std::optional<uint32_t> queryDword(std::string_view name) const;
    std::optional<std::string> queryText(std::string_view name) const;

    // False when the key has been deleted meanwhile.
    bool setValue(std::string_view name, RegValue value);
    bool setDword(std::string_view name, uint32_t value);
    bool setText(std::string_view name, std::string_view value);
    bool deleteValue(std::string_view name);

    std::vector<std::string> subkeyNames() const;
    std::vector<std::string> valueNames() const;
    std::optional<RegistryKey> openSubkey(std::string_view name) const;
    std::optional<RegistryKey> createSubkey(std::string_view name) const;
    // Deletes the subkey with everything below it.
    bool deleteSubkey(std::string_view name);

    // Saves the hive when this handle changed it; true when nothing is left unsaved.
    bool save();
    // Saves, then detaches the handle.
    void close();

private:
    RegistryKey(RegistryStore& store, Hive hive, std::string path);

    RegistryStore* m_store;
    Hive m_hive;
    std::string m_path;
    bool m_changed = false;
};

}  // namespace zentrel

#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/FrameworkProfile.h"
#include "app/OptionsList.h"
#include "app/RecordingSettings.h"
#include "app/SettingsTable.h"
#include "registry/RegistryKey.h"

namespace zentrel {

// Result of QueryValue, in the registry's terms.
enum class QueryResult {
    Success = 1,
    NotFound,  // no such value (or key)
    MoreData,  // the buffer is too short; size holds the size needed
    Failed,    // the value cannot be handed out in this form
};

// Loads and saves the recording settings, either in the registry (keys State
// and Keys below "SOFTWARE\Morvanix\" + product key name of the current user)
// or, while options mode is on or an options file path is set, in the options
// list that mirrors an options file. The settings table decides names, order
// and types; the same code serves both stores through QueryValue/SetValue.
// UI thread only.
class SettingsPersistence {
public:
    // The profile's registry key, below HKCU\Software.
    static constexpr const char* ProfileRegistryKey = "Morvanix\\Zentrel 2";

    SettingsPersistence(RecordingSettings& settings, RegistryStore& store);

    void setProductKeyName(std::string name) { m_productKeyName = std::move(name); }
    const std::string& productKeyName() const { return m_productKeyName; }
    // "Zenli2.ini" in the program directory.
    void setDefaultOptionsFile(std::string path) { m_defaultOptionsFile = std::move(path); }
    const std::string& defaultOptionsFile() const { return m_defaultOptionsFile; }

    void setOptionsMode(bool on) { m_optionsMode = on; }
    bool optionsMode() const { return m_optionsMode; }
    // Set by "-initfrom": every load and save then uses the options list.
    void setOptionsFilePath(std::string path) { m_optionsFilePath = std::move(path); }
    const std::string& optionsFilePath() const { return m_optionsFilePath; }
    const std::string& lastOptionsFilePath() const { return m_lastOptionsFilePath; }
    bool usesOptionsList() const { return m_optionsMode || !m_optionsFilePath.empty(); }
    OptionsList& optionsList() { return m_options; }

    std::string stateKeyPath() const;
    std::string keysKeyPath() const;

    // A missing key, or a missing value, leaves the fields as they are.
    void LoadState();
    void LoadKeys();
    // The registry key is created when missing. False when the settings did not reach the
    // registry (the key cannot be created, or its file cannot be written).
    bool SaveState();
    bool SaveKeys();

    // Empties the list and reads the file (the default file when none is given)
    // into it; remembers the path tried. False when the file cannot be opened.
    bool ReadOptionsFile(std::optional<std::string> path = std::nullopt);
    // When write is set, writes the list to the file (the last path tried when
    // none is given); always empties the list. False when it cannot be written.
    bool WriteOptionsFile(bool write, std::optional<std::string> path = std::nullopt);

    // The value access behind the loads and saves: on the registry key when one
    // is given, otherwise on the options list.
    QueryResult QueryValue(const RegistryKey* key, std::string_view name, RegType& type,
                           uint8_t* buffer, uint32_t& size);
    bool SetValue(RegistryKey* key, std::string_view name, RegType type, const uint8_t* data,
                  uint32_t size);

    // Profile values of the program (section and entry): in the registry
    // profile, or, while the options list is in use, in the list by entry name.
    uint32_t GetProfileInt(std::string_view section, std::string_view entry, uint32_t fallback);
    bool WriteProfileInt(std::string_view section, std::string_view entry, uint32_t value);
    std::string GetProfileString(std::string_view section, std::string_view entry,
                                 std::string_view fallback);
    bool WriteProfileString(std::string_view section, std::string_view entry,
                            std::string_view value);
    FrameworkProfile& profile() { return m_profile; }

    // Settings from the options list already read, then into the registry
    // ("-readopts", after "-install", the automatic import). False when they
    // could not be saved there.
    bool importOptionsList();
    // Registry settings into the default options file, keeping the entries it
    // already has ("-dumpopts"). False when the file cannot be written.
    bool dumpOptionsFile();

private:
    void load(SettingKey which);
    bool save(SettingKey which);
    void loadSetting(const RegistryKey* key, const SettingDescriptor& setting);
    void saveSetting(RegistryKey* key, const SettingDescriptor& setting);
    std::string keyPath(SettingKey which) const;

    RecordingSettings& m_settings;
    RegistryStore& m_store;
    FrameworkProfile m_profile;
    OptionsList m_options;
    std::string m_productKeyName = "Zentrel";
    std::string m_defaultOptionsFile = "Zenli2.ini";
    std::string m_optionsFilePath;
    std::string m_lastOptionsFilePath;
    bool m_optionsMode = false;
};

}  // namespace zentrel

#include "compressor/RegistryCompressorSettingsStore.h"

#include "registry/RegistryKey.h"

namespace zentrel::compressor {

std::optional<CompressorSettings> RegistryCompressorSettingsStore::load(FourCC handler) const {
    auto key = RegistryKey::open(Hive::CurrentUser,
                                 std::string(KeyPath) + "\\" + fourCCText(handler), m_store);
    if (!key) return std::nullopt;
    CompressorSettings settings;
    for (const auto& name : key->valueNames()) {
        if (auto text = key->queryText(name)) settings[name] = *text;
    }
    return settings;
}

bool RegistryCompressorSettingsStore::save(FourCC handler, const CompressorSettings& settings) {
    auto parent = RegistryKey::create(Hive::CurrentUser, KeyPath, m_store);
    if (!parent) return false;
    const std::string name = fourCCText(handler);
    parent->deleteSubkey(name);
    auto key = parent->createSubkey(name);
    if (!key) return false;
    for (const auto& [option, value] : settings) {
        if (!key->setText(option, value)) return false;
    }
    return key->save() && parent->save();
}

}  // namespace zentrel::compressor

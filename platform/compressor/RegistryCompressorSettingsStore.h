#pragma once

#include "compressor/CompressorSettingsStore.h"

namespace zentrel {
class RegistryStore;
}

namespace zentrel::compressor {

// Keeps each compressor's configuration in the service's own registry key of the current user,
// one subkey per handler FourCC with one text value per option. The recorder's own settings
// (State, Keys) never hold any of it. Called from the user-interface thread.
class RegistryCompressorSettingsStore : public CompressorSettingsStore {
public:
    static constexpr const char* KeyPath = "SOFTWARE\\Morvanix\\Video Compressors";

    explicit RegistryCompressorSettingsStore(RegistryStore& store) : m_store(store) {}

    std::optional<CompressorSettings> load(FourCC handler) const override;
    // Replaces what was kept for this compressor, so options set back to their default vanish.
    bool save(FourCC handler, const CompressorSettings& settings) override;

private:
    RegistryStore& m_store;
};

}  // namespace zentrel::compressor

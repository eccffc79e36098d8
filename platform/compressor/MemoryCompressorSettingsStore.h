#pragma once

#include <map>

#include "compressor/CompressorSettingsStore.h"

namespace zentrel::compressor {

// Keeps configurations for the life of the process; for tests and for running without a
// registry.
class MemoryCompressorSettingsStore : public CompressorSettingsStore {
public:
    std::optional<CompressorSettings> load(FourCC handler) const override {
        auto found = m_settings.find(handler);
        if (found == m_settings.end()) return std::nullopt;
        return found->second;
    }
    bool save(FourCC handler, const CompressorSettings& settings) override {
        m_settings[handler] = settings;
        return true;
    }

private:
    std::map<FourCC, CompressorSettings> m_settings;
};

}  // namespace zentrel::compressor

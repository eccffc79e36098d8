#pragma once

#include <map>
#include <optional>
#include <string>

#include "media/FourCC.h"

namespace zentrel::compressor {

// Option name to value text, as a compressor's configuration is kept.
using CompressorSettings = std::map<std::string, std::string>;

// Where the service keeps each compressor's chosen configuration: its own registry key, one
// value per option, never the recorder's settings. Called from the user-interface thread.
class CompressorSettingsStore {
public:
    virtual ~CompressorSettingsStore() = default;

    // nullopt when nothing was saved for this compressor.
    virtual std::optional<CompressorSettings> load(FourCC handler) const = 0;
    virtual bool save(FourCC handler, const CompressorSettings& settings) = 0;
};

}  // namespace zentrel::compressor

#pragma once

#include <cstdint>
#include <string>
#include <vector>

class QWidget;

namespace zentrel {

// The compressors the AVI_File_Options page offers, as the compressor service has them.
// UI thread.
class CompressorCatalog {
public:
    struct Entry {
        uint32_t code = 0;  // four-character code, first character in the lowest byte
        std::string description;
    };

    virtual ~CompressorCatalog() = default;

    // The compressors that take frames of the screen's format at width x height, in the
    // service's order.
    virtual std::vector<Entry> compressorsFor(int32_t width, int32_t height) = 0;
    // True when the compressor opens and has options to configure.
    virtual bool hasConfiguration(uint32_t code) = 0;
    // Shows the compressor's configuration dialog owned by `owner`; what is chosen there is
    // kept by the service for the compressor's next use.
    virtual void configure(uint32_t code, QWidget* owner) = 0;
};

}  // namespace zentrel

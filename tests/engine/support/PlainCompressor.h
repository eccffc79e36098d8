#pragma once

// The parts of a compressor that a recording never touches (its description and options), so a
// test double only writes the sequence it fakes.

#include <string>
#include <vector>

#include "compressor/VideoCompressor.h"
#include "compressor/VideoCompressorService.h"

namespace zentrel::engine::test {

class PlainCompressor : public compressor::VideoCompressor {
public:
    compressor::CompressorInfo info() const override { return {}; }
    bool acceptsInput(const BitmapInfo&) const override { return true; }
    bool changePalette(std::span<const std::uint8_t>) override { return false; }
    std::vector<compressor::CompressorOption> options() const override { return {}; }
    bool setOption(const std::string&, const std::string&) override { return false; }
    void resetOptions() override {}
    bool saveConfiguration() override { return false; }
    std::string lastError() const override { return {}; }
};

// A service that lists nothing; open() decides what a test offers.
class PlainCompressorService : public compressor::VideoCompressorService {
public:
    std::vector<compressor::CompressorInfo> enumerate(FourCC) const override { return {}; }
};

}  // namespace zentrel::engine::test

#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace zentrel {

// A short PCM sound played into the recording when a mouse button goes down or
// up: the raw bytes of the wave file's "data" chunk and the file's sample width.
struct ClickSound {
    std::vector<uint8_t> bytes;
    int bitsPerSample = 0;
    uint32_t sampleCount = 0;
};

// Reads a PCM wave file (8-bit unsigned or 16-bit signed). A missing, damaged,
// truncated, non-PCM or empty file yields nothing; the caller leaves that click
// out without telling anyone. Any thread.
std::optional<ClickSound> loadClickSound(const std::filesystem::path& path);

// Scales every sample in place by volumePercent (100 leaves them alone),
// rounding half up and saturating at the sample range, so volumes above 100
// clip instead of wrapping round.
void scaleClickSamples(ClickSound& sound, int volumePercent);

}  // namespace zentrel

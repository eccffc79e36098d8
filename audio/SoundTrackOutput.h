#pragma once

#include <cstdint>

namespace zentrel {

// Where the sound track's chunks go: the audio stream of the file being
// written. writeChunk may throw the file layer's text (const char*) or the
// writer's error code. UI thread.
class SoundTrackOutput {
public:
    static constexpr uint32_t KeyFrameFlag = 1;

    virtual ~SoundTrackOutput() = default;
    virtual void writeChunk(uint32_t flags, const void* data, uint32_t bytes, uint32_t samples) = 0;
};

}  // namespace zentrel

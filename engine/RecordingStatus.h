#pragma once

#include <atomic>
#include <cstdint>

#include "engine/RecorderTypes.h"

namespace zentrel::engine {

// What the UI thread and the capture thread both read and write about the running recording:
// atomics only, any thread.
struct RecordingStatus {
    // The frame count after an abort: negative, and it must survive late increments.
    static constexpr int32_t AbortedFrameCount = -10;

    std::atomic<RecordingState> state{RecordingState::Idle};
    // Frames handed to the file plus drops; both threads add to it.
    std::atomic<int32_t> frameCount{0};
    std::atomic<int32_t> dropCount{0};
    // Drops counted by the tick whose empty chunk is not in the file yet: the stop writes them,
    // so the file holds as many chunks as the frame count says, and a drop notice still queued
    // from an earlier recording finds nothing to write.
    std::atomic<int32_t> pendingDropChunks{0};
    std::atomic<bool> timerGrab{true};       // false while a single-frame capture runs
    std::atomic<bool> grabFailed{false};     // a screen copy failed: the recording must stop
    std::atomic<bool> stopRequested{false};  // a stop is on its way: ticks grab nothing more

    bool aborted() const { return frameCount.load() < 0; }

    // Adds one to the frame count unless an abort has set it negative; the count after it.
    bool countFrame(int32_t* after = nullptr) {
        int32_t value = frameCount.load();
        while (value >= 0) {
            if (frameCount.compare_exchange_weak(value, value + 1)) {
                if (after) *after = value + 1;
                return true;
            }
        }
        return false;
    }
};

}  // namespace zentrel::engine

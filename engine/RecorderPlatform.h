#pragma once

#include <algorithm>
#include <memory>
#include <string>
#include <thread>

#include "capture/PointerTracker.h"
#include "capture/ScreenCapture.h"
#include "compressor/VideoCompressorService.h"
#include "engine/CaptureTimer.h"
#include "engine/RecordingOutput.h"
#include "engine/RecordingSound.h"

namespace zentrel::engine {

// The real components a recording runs on, created by the program (X11, the timer thread, the
// compressor service, the AVI writer, the sound track) or by a test with fakes. UI thread.
class RecorderPlatform {
public:
    virtual ~RecorderPlatform() = default;

    // A screen source for one recording; nullptr when the display cannot be read.
    virtual std::unique_ptr<ScreenCapture> openScreen() = 0;

    virtual PointerTracker& pointer() = 0;
    virtual CaptureTimer& timer() = 0;

    // The compressor service, or nullptr when only "DIB " (uncompressed) is available.
    virtual compressor::VideoCompressorService* compressors() = 0;

    // The output file on `path`; throws RecordingOutputError with the text to show.
    virtual std::unique_ptr<RecordingOutput> createOutput(const std::string& path) = 0;

    // The sound track for a recording with `RecSound`; nullptr when there is no sound support.
    virtual std::unique_ptr<RecordingSound> createSound() = 0;

    // The processor cores a recording may spread its compression over.
    virtual unsigned cores() { return std::max(1u, std::thread::hardware_concurrency()); }
};

}  // namespace zentrel::engine

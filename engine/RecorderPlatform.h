#pragma once

#include <memory>
#include <string>

#include "compressor/VideoCompressorService.h"
#include "engine/CaptureTimer.h"
#include "engine/PointerSource.h"
#include "engine/RecordingOutput.h"
#include "engine/RecordingSound.h"
#include "engine/ScreenSource.h"

namespace zentrel::engine {

// The real components a recording runs on, created by the program (X11, the timer thread, the
// compressor service, the AVI writer, the sound track) or by a test with fakes. UI thread.
class RecorderPlatform {
public:
    virtual ~RecorderPlatform() = default;

    // A screen source for one recording; nullptr when the display cannot be read.
    virtual std::unique_ptr<ScreenSource> openScreen() = 0;

    virtual PointerSource& pointer() = 0;
    virtual CaptureTimer& timer() = 0;

    // The compressor service, or nullptr when only "DIB " (uncompressed) is available.
    virtual compressor::VideoCompressorService* compressors() = 0;

    // The output file on `path`; throws RecordingOutputError with the text to show.
    virtual std::unique_ptr<RecordingOutput> createOutput(const std::string& path) = 0;

    // The sound track for a recording with `RecSound`; nullptr when there is no sound support.
    virtual std::unique_ptr<RecordingSound> createSound() = 0;
};

}  // namespace zentrel::engine

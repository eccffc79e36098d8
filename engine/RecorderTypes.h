#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "capture/CaptureTypes.h"
#include "engine/RecordingState.h"
#include "media/FourCC.h"
#include "media/PaletteEntry.h"
#include "media/Rect.h"

namespace zentrel::engine {

// WM_TIMER parameters for the recorder on the UI queue: the capture tick's notices and the
// writer thread's report; above 2 is a sound block.
enum class FrameNotice : uintptr_t { FrameReady = 0, WriterReport = 1, FrameDropped = 2 };

// What the stop tells the main dialog about the recording just finished.
struct RecordingResult {
    int32_t frameCount = 0;  // frames handed to the file plus drops; -10 after an abort
    int32_t dropCount = 0;
    bool aborted = false;  // the writer fell behind and the recording was cut short
    std::string fileName;  // the file written (removed again when nothing was recorded)
};

// Figures behind the frame-rate report shown after an abort.
struct FrameRateReport {
    double requestedFps = 0;
    int32_t framesWritten = 0;
    int32_t dropCount = 0;
    double elapsedSeconds = 0;
    double achievedFps = 0;  // frames the writer kept up with, per second of recording
};

}  // namespace zentrel::engine

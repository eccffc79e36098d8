#pragma once

// The program's own recorder platform on a private X display, with the output and the
// compressors a test chooses (in memory, the AVI writer, a slow compressor, the service).

#include <string>

#include "engine/LinuxRecorderPlatform.h"
#include "engine/RecorderSettingsAccess.h"
#include "engine/RecorderTypes.h"

namespace zentrel::engine::test {

class XTestPlatform : public LinuxRecorderPlatform {
public:
    XTestPlatform(const std::string& display, OutputFactory outputs,
                  compressor::VideoCompressorService* compressors = nullptr)
        : LinuxRecorderPlatform(display, compressors, std::move(outputs)) {}
};

// The area the X11 tests record unless they say otherwise: 640x480 at (100, 50), where the rig's
// pattern is, 15 frames per second, uncompressed, without the cursor, into `file`.
inline void useTestArea(StartSettings& start, CaptureSettings& capture, const std::string& file) {
    start.aviFileName = file;
    start.width = 640;
    start.height = 480;
    start.fps = 15;
    start.fpsPlay = 15;
    start.compressor = FourCCDib;
    capture.startX = 100;
    capture.startY = 50;
    capture.recordCursor = false;
}

}  // namespace zentrel::engine::test

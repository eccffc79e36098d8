#pragma once

#include <memory>
#include <string>

#include "RecorderPlatform.h"

namespace zentrel {

class OneShotTimer;
class PointerTracker;

namespace compressor {
class VideoCompressorService;
}

namespace engine {
class CompressorServiceAdapter;
}

// What the program records on: the X display named by DISPLAY (MIT-SHM screen copies, XFixes
// cursor images, the pointer), the timer thread, the libavcodec compressor service and the
// program's AVI writer. UI thread, for the whole run of the main dialog.
class X11RecorderPlatform : public engine::RecorderPlatform {
public:
    X11RecorderPlatform();
    ~X11RecorderPlatform() override;

    std::unique_ptr<engine::ScreenSource> openScreen() override;
    engine::PointerSource& pointer() override;
    engine::CaptureTimer& timer() override;
    engine::VideoCompressorService* compressors() override;
    std::unique_ptr<engine::RecordingOutput> createOutput(const std::string& path) override;
    std::unique_ptr<engine::RecordingSound> createSound() override;

private:
    class Pointer;
    class Timer;

    std::unique_ptr<Pointer> m_pointer;
    std::unique_ptr<Timer> m_timer;
    std::unique_ptr<compressor::VideoCompressorService> m_service;
    std::unique_ptr<engine::CompressorServiceAdapter> m_compressors;
};

}  // namespace zentrel

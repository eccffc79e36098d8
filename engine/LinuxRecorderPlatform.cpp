/*
 * Opens the pointer tracker and the timer once and lends them to every recording, while the screen
 * capture, output and sound track are made anew on request and handed over to the caller.
 */
#include "engine/LinuxRecorderPlatform.h"

#include "engine/AviRecordingOutput.h"
#include "engine/OneShotCaptureTimer.h"
#include "x11/X11PointerTracker.h"
#include "x11/X11ScreenCapture.h"

namespace zentrel::engine {

LinuxRecorderPlatform::LinuxRecorderPlatform(std::string displayName,
                                             compressor::VideoCompressorService* compressors,
                                             OutputFactory outputs, SoundFactory sound)
    : m_display(std::move(displayName)),
      m_timer(std::make_unique<OneShotCaptureTimer>()),
      m_compressors(compressors),
      m_outputs(std::move(outputs)),
      m_sound(std::move(sound)) {
    // A failure does not throw: m_tracker stays null, which ok() reports and openScreen() checks.
    m_tracker = X11PointerTracker::open(m_display.c_str(), &m_error);
}

LinuxRecorderPlatform::~LinuxRecorderPlatform() = default;

std::unique_ptr<ScreenCapture> LinuxRecorderPlatform::openScreen() {
    // The constructor's reason is still in m_error here.
    if (!m_tracker) return nullptr;
    // Collected locally, so m_error changes only when this open fails.
    std::string error;
    auto capture = X11ScreenCapture::open(m_display.c_str(), &error);
    if (!capture) {
        m_error = error;
        return nullptr;
    }
    return capture;
}

PointerTracker& LinuxRecorderPlatform::pointer() {
    // Without a display there is no pointer either; StartRecording fails at openScreen before
    // it asks, so this fallback only serves callers that ask anyway.
    static class NoPointer : public PointerTracker {
        PointerState pointerState() override { return {}; }
        std::shared_ptr<const CursorImage> currentCursor() override { return nullptr; }
    } none;
    if (!m_tracker) return none;
    return *m_tracker;
}

CaptureTimer& LinuxRecorderPlatform::timer() {
    return *m_timer;
}

compressor::VideoCompressorService* LinuxRecorderPlatform::compressors() {
    return m_compressors;
}

std::unique_ptr<RecordingOutput> LinuxRecorderPlatform::createOutput(const std::string& path) {
    // A set factory decides alone: its result is returned even when null, with no fall-back to
    // AVI.
    if (m_outputs) return m_outputs(path);
    return std::make_unique<AviRecordingOutput>(path);
}

std::unique_ptr<RecordingSound> LinuxRecorderPlatform::createSound() {
    // Asked anew for each recording, so a factory set while idle applies to the next one; on null
    // the recorder skips its sound steps.
    return m_sound ? m_sound() : nullptr;
}

}  // namespace zentrel::engine

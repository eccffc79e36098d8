#pragma once

#include <functional>
#include <memory>
#include <string>

#include "capture/PointerTracker.h"
#include "engine/RecorderPlatform.h"
#include "timer/OneShotTimer.h"

namespace zentrel::engine {

// The recorder's platform on this desktop: MIT-SHM screen copies and the XFixes cursor of the
// X display, the one-shot timer thread, the compressor service, the AVI writer and (when the
// program has one) the sound track. Created and used on the UI thread.
class LinuxRecorderPlatform : public RecorderPlatform {
public:
    using OutputFactory = std::function<std::unique_ptr<RecordingOutput>(const std::string&)>;
    using SoundFactory = std::function<std::unique_ptr<RecordingSound>()>;

    // `displayName` empty: $DISPLAY. `compressors` may be null ("DIB " only). `outputs` empty: the
    // AVI writer on the path. `sound` empty: recordings without sound.
    LinuxRecorderPlatform(std::string displayName, compressor::VideoCompressorService* compressors,
                          OutputFactory outputs = {}, SoundFactory sound = {});
    ~LinuxRecorderPlatform() override;

    // False when the display could not be reached for the pointer; the reason in error().
    bool ok() const { return m_tracker != nullptr; }

    // UI thread, while idle: how recordings with `RecSound` get their sound track.
    void setSoundFactory(SoundFactory sound) { m_sound = std::move(sound); }
    const std::string& error() const { return m_error; }

    std::unique_ptr<ScreenCapture> openScreen() override;
    PointerTracker& pointer() override;
    CaptureTimer& timer() override;
    compressor::VideoCompressorService* compressors() override;
    std::unique_ptr<RecordingOutput> createOutput(const std::string& path) override;
    std::unique_ptr<RecordingSound> createSound() override;

private:
    std::string m_display;
    std::string m_error;
    std::unique_ptr<PointerTracker> m_tracker;
    std::unique_ptr<CaptureTimer> m_timer;
    compressor::VideoCompressorService* m_compressors;
    OutputFactory m_outputs;
    SoundFactory m_sound;
};

}  // namespace zentrel::engine

#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "HeadlessRecording.h"
#include "app/SettingValues.h"
#include "audio/SoundRecorder.h"
#include "engine/LinuxRecorderPlatform.h"
#include "engine/QueuedRecorderHost.h"
#include "engine/SettingsRecordAccess.h"
#include "engine/SoundRecorderSound.h"
#include "media/FourCC.h"
#include "pulse/PulseWaveInDriver.h"

namespace zentrel::test {

// A recording through the recording engine with its sound from `driver`, run on the calling
// thread as its UI thread. The UI queue is routed the way the main dialog routes it: the
// sound's messages first, the rest to the recorder.
class EngineSoundRecording {
public:
    // An uncompressed width x height recording into `file` at `fps`, with sound, leaving the
    // windows as they are.
    static engine::StartSettings startSettings(const std::filesystem::path& file, int width,
                                               int height, int fps) {
        engine::StartSettings start = engine::defaultStartSettings();
        start.aviFileName = file.string();
        start.incFilename = false;
        start.width = width;
        start.height = height;
        start.fps = fps;
        start.fpsPlay = fps;
        start.compressor = FourCCDib;
        start.recSound = true;
        start.wndHide = toInt(WndHideMode::Leave);
        return start;
    }

    EngineSoundRecording(engine::RecorderPlatform& platform, const engine::StartSettings& start,
                         WaveInDriver& driver)
        : m_settings(start, engine::defaultCaptureSettings()),
          m_recording(platform, m_settings, false),
          m_sound(driver, m_recording.queue(), ZENTREL_BIN_DIR) {
        m_recording.queue().setDispatcher([this](const WindowMessage& m) -> intptr_t {
            const bool recordingNow =
                m_recording.recorder().recordingState() == engine::RecordingState::Recording;
            if (m_sound.handleMessage(m, recordingNow) != SoundMessage::NotSound) return 0;
            engine::QueuedRecorderHost::dispatchToRecorder(m_recording.recorder(), m);
            return 0;
        });
    }
    EngineSoundRecording(const EngineSoundRecording&) = delete;
    EngineSoundRecording& operator=(const EngineSoundRecording&) = delete;

    engine::HeadlessRecording& recording() { return m_recording; }
    SoundRecorder& sound() { return m_sound; }

private:
    engine::OwnRecorderSettings m_settings;
    engine::HeadlessRecording m_recording;
    SoundRecorder m_sound;
};

// The same recording on the X display `displayName`, its sound from the PulseAudio server
// `serverString`: the platform's sound factory hands the engine this rig's own sound recorder.
class DisplaySoundRecording {
public:
    DisplaySoundRecording(const std::string& displayName, const std::string& serverString,
                          const engine::StartSettings& start)
        : m_driver(serverString), m_platform(displayName, nullptr, {}, [this, fps = start.fps] {
              return std::make_unique<engine::SoundRecorderSound>(m_rig->sound(), 0, double(fps));
          }) {
        if (m_platform.ok()) m_rig.emplace(m_platform, start, m_driver);
    }
    DisplaySoundRecording(const DisplaySoundRecording&) = delete;
    DisplaySoundRecording& operator=(const DisplaySoundRecording&) = delete;

    // False when the display could not be reached; the reason in error().
    bool ok() const { return m_rig.has_value(); }
    const std::string& error() const { return m_platform.error(); }
    engine::HeadlessRecording& recording() { return m_rig->recording(); }
    SoundRecorder& sound() { return m_rig->sound(); }
    PulseWaveInDriver& driver() { return m_driver; }

private:
    PulseWaveInDriver m_driver;
    engine::LinuxRecorderPlatform m_platform;
    std::optional<EngineSoundRecording> m_rig;
};

}  // namespace zentrel::test

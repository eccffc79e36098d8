#pragma once

#include <filesystem>

#include "HeadlessRecording.h"
#include "app/SettingValues.h"
#include "audio/SoundRecorder.h"
#include "engine/QueuedRecorderHost.h"
#include "engine/SettingsRecordAccess.h"
#include "media/FourCC.h"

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

}  // namespace zentrel::test

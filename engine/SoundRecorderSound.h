#pragma once

#include <functional>

#include "audio/SoundRecorder.h"
#include "engine/RecordingSound.h"

namespace zentrel::engine {

// The sound track of one recording on the program's SoundRecorder: adds the audio stream to
// the AVI file, loads the click sounds and drives wave-in capture with the recording's state.
// UI thread only.
class SoundRecorderSound : public RecordingSound {
public:
    SoundRecorderSound(SoundRecorder& sound, int32_t clickVolumePercent, double fpsPlay)
        : m_sound(sound), m_clickVolume(clickVolumePercent), m_fpsPlay(fpsPlay) {}
    ~SoundRecorderSound() override;

    void prepareStream(RecordingOutput& output) override;
    void start(bool captureNow) override;
    void pause() override { m_sound.pauseCapture(); }
    void resume() override { m_sound.resumeCapture(); }
    void stopAndDrain() override;
    void writeSilenceFrame() override;

private:
    SoundRecorder& m_sound;
    int32_t m_clickVolume;
    double m_fpsPlay;
    bool m_ended = false;
};

}  // namespace zentrel::engine

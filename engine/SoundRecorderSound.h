#pragma once

#include <functional>

#include "RecordingSound.h"
#include "audio/SoundRecorder.h"
#include "audio/SoundTrackOutput.h"
#include "avi/IVDMediaOutputStream.h"

namespace zentrel::engine {

// The sound track of one recording on the program's SoundRecorder: adds the audio stream to
// the AVI file, loads the click sounds and drives wave-in capture with the recording's state.
// UI thread only.
class SoundRecorderSound : public RecordingSound, private SoundTrackOutput {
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
    void writeChunk(uint32_t flags, const void* data, uint32_t bytes, uint32_t samples) override;

    SoundRecorder& m_sound;
    int32_t m_clickVolume;
    double m_fpsPlay;
    IVDMediaOutputStream* m_stream = nullptr;
    bool m_ended = false;
};

}  // namespace zentrel::engine

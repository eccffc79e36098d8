#pragma once

#include <functional>
#include <memory>

#include "audio/SoundRecorder.h"
#include "engine/RecordingSound.h"

namespace zentrel::engine {

// The sound track of one recording on the program's SoundRecorder: adds the audio stream to
// the recording's output, loads the click sounds and drives wave-in capture with the recording's
// state. UI thread only.
class SoundRecorderSound : public RecordingSound {
public:
    SoundRecorderSound(SoundRecorder& sound, int32_t clickVolumePercent, double fpsPlay);
    ~SoundRecorderSound() override;

    void prepareStream(RecordingOutput& output) override;
    void start(bool captureNow) override;
    void videoStarted(int64_t captureTimeUs) override { m_sound.setVideoStart(captureTimeUs); }
    void pause() override { m_sound.pauseCapture(); }
    void resume() override { m_sound.resumeCapture(); }
    void stopAndDrain() override;
    void writeSilenceFrame() override;
    bool wasInterrupted() const override { return m_sound.soundInterrupted(); }

private:
    class Track;

    SoundRecorder& m_sound;
    int32_t m_clickVolume;
    double m_fpsPlay;
    std::unique_ptr<Track> m_track;  // the sound track's writes, until endRecording
    bool m_ended = false;
};

}  // namespace zentrel::engine

#include "engine/SoundRecorderSound.h"

#include "audio/AviSoundStream.h"
#include "engine/RecordingOutput.h"

namespace zentrel::engine {

// The sound track's chunks into the output's audio stream.
class SoundRecorderSound::Track : public SoundTrackOutput {
public:
    explicit Track(OutputStream& stream) : m_stream(stream) {}
    void writeChunk(uint32_t flags, const void* data, uint32_t bytes, uint32_t samples) override {
        m_stream.writeChunk((flags & KeyFrameFlag) != 0, data, bytes, samples);
    }

private:
    OutputStream& m_stream;
};

SoundRecorderSound::SoundRecorderSound(SoundRecorder& sound, int32_t clickVolumePercent,
                                       double fpsPlay)
    : m_sound(sound), m_clickVolume(clickVolumePercent), m_fpsPlay(fpsPlay) {}

SoundRecorderSound::~SoundRecorderSound() {
    if (!m_ended) {
        m_sound.stopCapture();
        m_sound.endRecording();
    }
}

void SoundRecorderSound::prepareStream(RecordingOutput& output) {
    // The sound side owns the stream's format and header, so they match what it writes.
    const WaveFormat format = audioStreamFormat(m_sound.waveFormat());
    OutputStream& stream = output.addAudioStream();
    const auto bytes = format.toBytes();
    stream.setFormat(std::vector<uint8_t>(bytes.begin(), bytes.end()));
    stream.setHeader(makeAudioStreamHeader(format));
    m_track = std::make_unique<Track>(stream);
    m_sound.setOutput(m_track.get());
    m_sound.loadClickSounds(m_clickVolume);
}

void SoundRecorderSound::start(bool captureNow) {
    // No usable sound input: the recording goes on with an empty audio stream.
    m_sound.startCapture(captureNow);
}

void SoundRecorderSound::stopAndDrain() {
    m_sound.stopCapture();
    m_sound.endRecording();
    m_ended = true;
}

void SoundRecorderSound::writeSilenceFrame() {
    if (m_sound.writeSilenceFrame(m_fpsPlay) == SoundWriteResult::Failed) {
        throw RecordingOutputError("The sound track could not be written.");
    }
}

}  // namespace zentrel::engine

#include "SoundRecorderSound.h"

#include "AviRecordingOutput.h"

namespace zentrel::engine {

SoundRecorderSound::~SoundRecorderSound() {
    if (!m_ended) {
        m_sound.stopCapture();
        m_sound.endRecording();
    }
}

void SoundRecorderSound::prepareStream(RecordingOutput& output) {
    auto* avi = dynamic_cast<AviRecordingOutput*>(&output);
    if (!avi) return;  // an output without an AVI file has no audio stream
    const WaveFormat& format = m_sound.waveFormat();
    const auto bytes = format.toBytes();
    AVIStreamHeader header;
    header.type = makeFourCC("auds");
    header.scale = 1;
    header.rate = format.samplesPerSec;
    header.suggestedBufferSize = 4096;
    header.sampleSize = format.blockAlign;
    try {
        m_stream = avi->file().addAudioStream();
        m_stream->setFormat(bytes.data(), int(bytes.size()));
        m_stream->setHeader(&header);
    } catch (const char* text) {
        throw RecordingOutputError(text ? text : "File write failure");
    }
    m_sound.setOutput(this);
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
    m_stream = nullptr;
}

void SoundRecorderSound::writeSilenceFrame() {
    if (m_sound.writeSilenceFrame(m_fpsPlay) == SoundWriteResult::Failed) {
        throw RecordingOutputError("The sound track could not be written.");
    }
}

void SoundRecorderSound::writeChunk(uint32_t flags, const void* data, uint32_t bytes,
                                    uint32_t samples) {
    if (!m_stream) return;
    m_stream->writeChunk(int(flags), data, bytes, samples);
}

}  // namespace zentrel::engine

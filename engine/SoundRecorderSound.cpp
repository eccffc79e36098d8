#include "engine/SoundRecorderSound.h"

#include "engine/AviRecordingOutput.h"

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
    try {
        // The sound side owns the stream's format and header, so they match what it writes.
        m_sound.prepareWaveStream(avi->file());
    } catch (const char* text) {
        throw RecordingOutputError(text ? text : "File write failure");
    }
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

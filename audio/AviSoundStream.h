#pragma once

#include "audio/SoundTrackOutput.h"
#include "audio/WaveFormat.h"
#include "avi/AviTypes.h"
#include "avi/IVDMediaOutput.h"

namespace zentrel {

// The audio stream's header: "auds", two initial frames, one sample per tick
// at the format's rate, whole samples of the format's block align. The writer
// raises the suggested buffer size to the largest chunk and counts the length.
StreamHeader makeAudioStreamHeader(const WaveFormat& format);

// The format the audio stream stores: the wave's format without extra data (18 bytes).
WaveFormat audioStreamFormat(const WaveFormat& format);

// The sound track's chunks written into one audio stream of an AVI file.
// UI thread.
class AviSoundStream : public SoundTrackOutput {
public:
    explicit AviSoundStream(IVDMediaOutputStream& stream) : m_stream(stream) {}

    void writeChunk(uint32_t flags, const void* data, uint32_t bytes, uint32_t samples) override;

private:
    IVDMediaOutputStream& m_stream;
};

// Adds the audio stream to the writer before it is opened, with the wave's
// format (18 bytes, no extra data) and header. The writer owns the stream.
// Throws what the writer throws. UI thread.
IVDMediaOutputStream& prepareWaveStream(IVDMediaOutput& writer, const WaveFormat& format);

}  // namespace zentrel

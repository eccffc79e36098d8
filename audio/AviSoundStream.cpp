/*
 * Adds a wave sound stream to a media output, giving it its format and then its header, and
 * forwards sound chunks to an output stream.
 */
#include "audio/AviSoundStream.h"

#include <stdexcept>

namespace zentrel {

// One tick is one sample block: for 16-bit stereo at 44100 Hz, rate/scale is 44100/1 and
// sampleSize is 4.
StreamHeader makeAudioStreamHeader(const WaveFormat& format) {
    StreamHeader header;
    header.type = makeFourCC("auds");
    header.initialFrames = 2;
    header.scale = 1;
    header.rate = format.samplesPerSec;
    header.length = 0;
    header.suggestedBufferSize = 4096;
    header.quality = 0;
    header.sampleSize = format.blockAlign;
    return header;
}

void AviSoundStream::writeChunk(uint32_t flags, const void* data, uint32_t bytes,
                                uint32_t samples) {
    m_stream.writeChunk(static_cast<int>(flags), data, bytes, samples);
}

// Works on a copy, so the caller's format keeps its extraSize.
WaveFormat audioStreamFormat(const WaveFormat& format) {
    WaveFormat streamFormat = format;
    streamFormat.extraSize = 0;
    return streamFormat;
}

IVDMediaOutputStream& prepareWaveStream(IVDMediaOutput& writer, const WaveFormat& format) {
    const WaveFormat streamFormat = audioStreamFormat(format);
    IVDMediaOutputStream* stream = writer.addAudioStream();
    // Throws before any format or header is set.
    if (stream == nullptr) throw std::runtime_error("the writer refused an audio stream");
    const auto bytes = streamFormat.toBytes();
    stream->setFormat(bytes.data(), static_cast<int>(bytes.size()));
    const StreamHeader header = makeAudioStreamHeader(streamFormat);
    stream->setHeader(&header);
    return *stream;
}

}  // namespace zentrel

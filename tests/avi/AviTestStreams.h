/*
 * A test builds a format, then hands it with the file to addVideo or addAudio and gets back a
 * stream whose format and header are both set. The header is derived from that same format, so
 * picture size, codec and block size agree between the two. Sample data is left to the caller.
 */
#pragma once

// Formats and headers of the streams a recording writes, for the tests.

#include "avi/AVIOutputFile.h"
#include "avi/AviTypes.h"

namespace zentrel::test {

inline BitmapInfoHeader videoFormat(int width, int height, int bitCount,
                                    std::uint32_t compression = BitmapRgb) {
    BitmapInfoHeader format;
    format.width = width;
    format.height = height;
    format.bitCount = static_cast<std::uint16_t>(bitCount);
    format.compression = compression;
    // Rows are counted without padding: 320 x 240 at 24 bits gives 230400 bytes. The product is
    // formed in int, so it must stay below 2^31 before the division.
    format.imageSizeBytes = static_cast<std::uint32_t>(width * height * bitCount / 8);
    return format;
}

inline StreamHeader videoHeader(const BitmapInfoHeader& format, unsigned fps) {
    StreamHeader header;
    header.type = makeFourCC("vids");
    // A compressed format's own code doubles as the handler.
    header.handler = format.compression == BitmapRgb ? makeFourCC("DIB ") : format.compression;
    header.scale = 1;
    header.rate = fps;
    header.quality = 0xFFFFFFFF;
    header.frame.right = static_cast<std::int16_t>(format.width);
    header.frame.bottom = static_cast<std::int16_t>(format.height);
    return header;
}

// Mono 16-bit PCM.
inline WAVEFORMATEX audioFormat(unsigned rateHz) {
    WAVEFORMATEX format;
    format.formatTag = WaveFormatPcm;
    format.channels = 1;
    format.samplesPerSec = rateHz;
    format.bitsPerSample = 16;
    format.blockAlign = 2;
    format.avgBytesPerSec = rateHz * 2;
    return format;
}

inline StreamHeader audioHeader(const WAVEFORMATEX& format) {
    StreamHeader header;
    header.type = makeFourCC("auds");
    // Rate divided by scale gives blocks per second: at 48000 Hz, 96000 / 2 = 48000.
    header.scale = format.blockAlign;
    header.rate = format.avgBytesPerSec;
    header.sampleSize = format.blockAlign;
    header.quality = 0xFFFFFFFF;
    return header;
}

inline AVIOutputFileStream* addVideo(AVIOutputFile& file, const BitmapInfoHeader& format,
                                     unsigned fps) {
    AVIOutputFileStream* stream = file.addVideoStream();
    stream->setFormat(&format, sizeof(format));
    const StreamHeader header = videoHeader(format, fps);
    stream->setHeader(&header);
    return stream;
}

inline AVIOutputFileStream* addAudio(AVIOutputFile& file, const WAVEFORMATEX& format) {
    AVIOutputFileStream* stream = file.addAudioStream();
    stream->setFormat(&format, sizeof(format));
    const StreamHeader header = audioHeader(format);
    stream->setHeader(&header);
    return stream;
}

}  // namespace zentrel::test

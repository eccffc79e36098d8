#pragma once

// The fixed-layout records of an AVI file, defined here so that every part of
// the recorder fills them the same way. All of them are stored little-endian
// exactly as they sit in memory, which the static_asserts below pin down.

#include <bit>
#include <cstdint>

static_assert(std::endian::native == std::endian::little,
              "AVI records are written straight from memory and must be little-endian");

namespace zentrel {

// A four-character code: the first character is the lowest byte, so the value
// lands in the file in reading order.
using FourCC = std::uint32_t;

constexpr FourCC makeFourCC(char a, char b, char c, char d) {
    return static_cast<FourCC>(static_cast<unsigned char>(a)) |
           (static_cast<FourCC>(static_cast<unsigned char>(b)) << 8) |
           (static_cast<FourCC>(static_cast<unsigned char>(c)) << 16) |
           (static_cast<FourCC>(static_cast<unsigned char>(d)) << 24);
}

constexpr FourCC makeFourCC(const char (&text)[5]) {
    return makeFourCC(text[0], text[1], text[2], text[3]);
}

// Stream header flags, main header flags and index flags used by the writer.
constexpr std::uint32_t MainHeaderHasIndex = 0x10;
constexpr std::uint32_t MainHeaderInterleaved = 0x100;
constexpr std::uint32_t MainHeaderCaptureFile = 0x10000;
constexpr std::uint32_t LegacyIndexKeyFrame = 0x10;

// Compression value of an uncompressed frame format.
constexpr std::uint32_t BitmapCompressionRgb = 0;
// Format tag of integer PCM sound.
constexpr std::uint16_t WaveFormatPcm = 1;

// The 56-byte stream header ("strh" payload).
struct AVIStreamHeader {
    FourCC type = 0;     // "vids" or "auds"
    FourCC handler = 0;  // compressor FourCC, "DIB " when uncompressed
    std::uint32_t flags = 0;
    std::uint16_t priority = 0;
    std::uint16_t language = 0;
    std::uint32_t initialFrames = 0;
    std::uint32_t scale = 0;  // rate / scale = samples per second
    std::uint32_t rate = 0;
    std::uint32_t start = 0;
    std::uint32_t length = 0;  // in samples (frames for video)
    std::uint32_t suggestedBufferSize = 0;
    std::uint32_t quality = 0;
    std::uint32_t sampleSize = 0;  // 0 when samples vary in size (video)
    struct {
        std::int16_t left = 0;
        std::int16_t top = 0;
        std::int16_t right = 0;
        std::int16_t bottom = 0;
    } frame;
};
static_assert(sizeof(AVIStreamHeader) == 56);

// The 56-byte main header ("avih" payload).
struct AVIMainHeader {
    std::uint32_t microSecPerFrame = 0;
    std::uint32_t maxBytesPerSec = 0;
    std::uint32_t paddingGranularity = 0;
    std::uint32_t flags = 0;
    std::uint32_t totalFrames = 0;
    std::uint32_t initialFrames = 0;
    std::uint32_t streams = 0;
    std::uint32_t suggestedBufferSize = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t reserved[4] = {0, 0, 0, 0};
};
static_assert(sizeof(AVIMainHeader) == 56);

// The 40-byte header of a frame format; a colour table may follow it.
struct BITMAPINFOHEADER {
    std::uint32_t size = sizeof(BITMAPINFOHEADER);
    std::int32_t width = 0;
    std::int32_t height = 0;  // positive: rows stored bottom-up
    std::uint16_t planes = 1;
    std::uint16_t bitCount = 0;
    std::uint32_t compression = BitmapCompressionRgb;  // FourCC of the codec, 0 uncompressed
    std::uint32_t sizeImage = 0;
    std::int32_t xPelsPerMeter = 0;
    std::int32_t yPelsPerMeter = 0;
    std::uint32_t clrUsed = 0;
    std::uint32_t clrImportant = 0;
};
static_assert(sizeof(BITMAPINFOHEADER) == 40);

// The 18-byte sound format; packed because its natural size would be 20.
#pragma pack(push, 1)
struct WAVEFORMATEX {
    std::uint16_t formatTag = WaveFormatPcm;
    std::uint16_t channels = 1;
    std::uint32_t samplesPerSec = 0;
    std::uint32_t avgBytesPerSec = 0;
    std::uint16_t blockAlign = 0;
    std::uint16_t bitsPerSample = 0;
    std::uint16_t extraSize = 0;  // bytes of format data that follow
};
#pragma pack(pop)
static_assert(sizeof(WAVEFORMATEX) == 18);

}  // namespace zentrel

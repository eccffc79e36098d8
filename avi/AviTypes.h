#pragma once

// The fixed-layout records only an AVI file has; the stream header and the
// bitmap format are the shared media types. All of them are stored little-endian
// exactly as they sit in memory, which the static_asserts below pin down.

#include <bit>
#include <cstdint>

#include "media/BitmapInfo.h"
#include "media/FourCC.h"
#include "media/StreamHeader.h"

static_assert(std::endian::native == std::endian::little,
              "AVI records are written straight from memory and must be little-endian");

namespace zentrel {

// Stream header flags, main header flags and index flags used by the writer.
constexpr std::uint32_t MainHeaderHasIndex = 0x10;
constexpr std::uint32_t MainHeaderInterleaved = 0x100;
constexpr std::uint32_t MainHeaderCaptureFile = 0x10000;
constexpr std::uint32_t LegacyIndexKeyFrame = 0x10;

// Format tag of integer PCM sound.
constexpr std::uint16_t WaveFormatPcm = 1;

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

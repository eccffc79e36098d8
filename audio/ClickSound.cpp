#include "audio/ClickSound.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "audio/SampleMixer.h"

namespace zentrel {

namespace {

struct SndFileCloser {
    void operator()(SNDFILE* file) const { sf_close(file); }
};

// The size the file itself declares for its "data" chunk; libsndfile quietly
// shortens a truncated chunk to what is there, and a truncated click is
// better left out than played cut off.
std::optional<uint32_t> declaredDataBytes(SNDFILE* file) {
    SF_CHUNK_INFO wanted{};
    std::memcpy(wanted.id, "data", 4);
    wanted.id_size = 4;
    SF_CHUNK_ITERATOR* chunk = sf_get_chunk_iterator(file, &wanted);
    if (chunk == nullptr) return std::nullopt;
    SF_CHUNK_INFO info{};
    if (sf_get_chunk_size(chunk, &info) != SF_ERR_NO_ERROR) return std::nullopt;
    return info.datalen;
}

int pcmBits(int format) {
    // Only the plain RIFF WAVE form has format tag 1; the extensible form
    // carries its own tag and is not a PCM file here.
    if ((format & SF_FORMAT_TYPEMASK) != SF_FORMAT_WAV) return 0;
    switch (format & SF_FORMAT_SUBMASK) {
        case SF_FORMAT_PCM_U8:
            return 8;
        case SF_FORMAT_PCM_16:
            return 16;
        default:
            return 0;
    }
}

}  // namespace

std::optional<ClickSound> loadClickSound(const std::filesystem::path& path) {
    SF_INFO info{};
    std::unique_ptr<SNDFILE, SndFileCloser> file(sf_open(path.c_str(), SFM_READ, &info));
    if (!file) return std::nullopt;
    const int bits = pcmBits(info.format);
    if (bits == 0 || info.channels < 1 || info.frames <= 0) return std::nullopt;

    const uint64_t frameBytes = static_cast<uint64_t>(info.channels) * (bits / 8);
    const uint64_t availableBytes = static_cast<uint64_t>(info.frames) * frameBytes;
    const std::optional<uint32_t> declared = declaredDataBytes(file.get());
    if (!declared || *declared == 0) return std::nullopt;
    const uint64_t wholeFramesDeclared = *declared / frameBytes * frameBytes;
    if (availableBytes < wholeFramesDeclared) return std::nullopt;
    // A click lasts a fraction of a second; anything this large is not one.
    constexpr uint64_t MaxClickBytes = 16u << 20;
    if (wholeFramesDeclared > MaxClickBytes) return std::nullopt;

    ClickSound sound;
    sound.bitsPerSample = bits;
    sound.bytes.resize(wholeFramesDeclared);
    const sf_count_t read =
        sf_read_raw(file.get(), sound.bytes.data(), static_cast<sf_count_t>(sound.bytes.size()));
    if (read != static_cast<sf_count_t>(sound.bytes.size()) || read == 0) return std::nullopt;
    sound.sampleCount = static_cast<uint32_t>(sound.bytes.size() / (bits / 8));
    return sound;
}

void scaleClickSamples(ClickSound& sound, int volumePercent) {
    if (volumePercent == 100) return;
    if (sound.bitsPerSample == 16) {
        for (uint32_t i = 0; i < sound.sampleCount; ++i) {
            const double scaled = std::trunc(
                static_cast<double>(readSample16(sound.bytes.data(), i)) * volumePercent / 100 +
                0.5);
            writeSample16(sound.bytes.data(), i,
                          static_cast<int16_t>(std::clamp(scaled, -32768.0, 32767.0)));
        }
    } else if (sound.bitsPerSample == 8) {
        for (uint32_t i = 0; i < sound.sampleCount; ++i) {
            const double scaled =
                std::trunc(static_cast<double>(sound.bytes[i] - 128) * volumePercent / 100 + 0.5) +
                128;
            sound.bytes[i] = static_cast<uint8_t>(std::clamp(scaled, 0.0, 255.0));
        }
    }
}

}  // namespace zentrel

// Writes the sixteen click sound files the recorder mixes into its sound
// track: "<bits>-<rate>d.wav" (button pressed) and "<bits>-<rate>u.wav"
// (button released), 8 and 16 bits at 8000, 11025, 22050 and 44100 Hz.
// The clicks are synthesised here: a short noise transient followed by a
// damped tone, the press one lower and longer than the release one.
#include <sndfile.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

struct ClickShape {
    double lengthSeconds;
    double toneHz;
    double thumpHz;
    double decayPerSecond;
    double peak;
};

constexpr ClickShape PressShape{0.030, 2100.0, 520.0, 170.0, 0.55};
constexpr ClickShape ReleaseShape{0.018, 3100.0, 760.0, 260.0, 0.40};

std::vector<double> synthesise(const ClickShape& shape, int rateHz) {
    const auto count = static_cast<std::size_t>(shape.lengthSeconds * rateHz);
    std::vector<double> samples(count);
    uint32_t noise = 0x2545F491u;
    const double transientSeconds = 0.0015;
    for (std::size_t i = 0; i < count; ++i) {
        const double t = static_cast<double>(i) / rateHz;
        const double envelope = std::exp(-shape.decayPerSecond * t);
        // Tones above the Nyquist frequency of the low rates would alias into
        // a buzz; they are left out there.
        double tone = 0.0;
        if (shape.toneHz < rateHz / 2.0) tone += 0.6 * std::sin(2 * M_PI * shape.toneHz * t);
        tone += 0.4 * std::sin(2 * M_PI * shape.thumpHz * t);
        noise = noise * 1664525u + 1013904223u;
        const double white = (static_cast<double>(noise >> 8) / (1u << 24)) * 2.0 - 1.0;
        const double transient = t < transientSeconds ? white * (1.0 - t / transientSeconds) : 0.0;
        // A few samples of fade-in keep the start from being a hard step.
        const double fadeIn = std::min(1.0, t / 0.0003);
        samples[i] = shape.peak * fadeIn * (envelope * tone * 0.8 + transient * 0.5);
    }
    return samples;
}

bool writeClick(const std::string& path, const ClickShape& shape, int bits, int rateHz) {
    SF_INFO info{};
    info.samplerate = rateHz;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | (bits == 8 ? SF_FORMAT_PCM_U8 : SF_FORMAT_PCM_16);
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (file == nullptr) {
        std::fprintf(stderr, "cannot write %s: %s\n", path.c_str(), sf_strerror(nullptr));
        return false;
    }
    const std::vector<double> samples = synthesise(shape, rateHz);
    const sf_count_t written =
        sf_write_double(file, samples.data(), static_cast<sf_count_t>(samples.size()));
    sf_close(file);
    return written == static_cast<sf_count_t>(samples.size());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT-FOLDER\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    for (int bits : {8, 16}) {
        for (int rateHz : {8000, 11025, 22050, 44100}) {
            const std::string stem =
                folder + "/" + std::to_string(bits) + "-" + std::to_string(rateHz);
            if (!writeClick(stem + "d.wav", PressShape, bits, rateHz)) return 1;
            if (!writeClick(stem + "u.wav", ReleaseShape, bits, rateHz)) return 1;
        }
    }
    return 0;
}

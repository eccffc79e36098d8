#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace zentrel::test {

// Samples as signed values around zero, from 8-bit unsigned or 16-bit LE bytes.
inline std::vector<int> toSigned(const std::vector<uint8_t>& bytes, int bits) {
    std::vector<int> out;
    if (bits == 8) {
        out.reserve(bytes.size());
        for (uint8_t b : bytes) out.push_back((b - 128) * 256);
    } else {
        out.reserve(bytes.size() / 2);
        for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
            out.push_back(static_cast<int16_t>(bytes[i] | (bytes[i + 1] << 8)));
        }
    }
    return out;
}

// Frequency from rising zero crossings over the whole signal.
inline double estimateFrequencyHz(const std::vector<int>& samples, int rateHz) {
    std::size_t first = 0, last = 0, crossings = 0;
    for (std::size_t i = 1; i < samples.size(); ++i) {
        if (samples[i - 1] < 0 && samples[i] >= 0) {
            if (crossings == 0) first = i;
            last = i;
            ++crossings;
        }
    }
    if (crossings < 2) return 0;
    return (crossings - 1) * static_cast<double>(rateHz) / static_cast<double>(last - first);
}

inline int peakAmplitude(const std::vector<int>& samples) {
    int peak = 0;
    for (int s : samples) peak = std::max(peak, std::abs(s));
    return peak;
}

// The longest stretch of samples whose magnitude stays below threshold: a
// sine has none longer than a fraction of its period, a gap of silence does.
// The samples from the first one at or above threshold on: what a track holds
// once its sound has begun (it may start with silence up to the first sound).
inline std::vector<int> fromFirstSound(const std::vector<int>& samples, int threshold) {
    std::size_t i = 0;
    while (i < samples.size() && std::abs(samples[i]) < threshold) ++i;
    return std::vector<int>(samples.begin() + static_cast<std::ptrdiff_t>(i), samples.end());
}

inline std::size_t longestQuietRun(const std::vector<int>& samples, int threshold) {
    std::size_t longest = 0, run = 0;
    for (int s : samples) {
        run = std::abs(s) < threshold ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    return longest;
}

}  // namespace zentrel::test

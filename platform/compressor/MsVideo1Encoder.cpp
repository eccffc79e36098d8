#include "compressor/MsVideo1Encoder.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace zentrel::compressor {

namespace {

// A decoder widens a 5-bit value v to v << 3 | v >> 2; each 8-bit value goes to the 5-bit one
// whose widening lies nearest, which rounding v * 31 / 255 misses for a few values.
constexpr std::array<std::uint8_t, 256> makeNearestFive() {
    std::array<std::uint8_t, 256> table{};
    for (int v = 0; v < 256; ++v) {
        int best = 0;
        int bestDistance = 1 << 20;
        for (int q = 0; q < 32; ++q) {
            const int widened = q << 3 | q >> 2;
            const int distance = widened > v ? widened - v : v - widened;
            if (distance < bestDistance) {
                best = q;
                bestDistance = distance;
            }
        }
        table[v] = static_cast<std::uint8_t>(best);
    }
    return table;
}

template <int Shift>
constexpr std::array<std::uint16_t, 256> makeChannel() {
    constexpr auto nearest = makeNearestFive();
    std::array<std::uint16_t, 256> table{};
    for (int v = 0; v < 256; ++v) table[v] = static_cast<std::uint16_t>(nearest[v] << Shift);
    return table;
}

constexpr auto RedBits = makeChannel<10>();
constexpr auto GreenBits = makeChannel<5>();
constexpr auto BlueBits = makeChannel<0>();

// The first word of a fill block has its top bit set; 0x84xx to 0x87xx would read as a skip.
constexpr std::uint16_t ColourFlag = 0x8000;
constexpr std::size_t MaxSkipPerCode = 0x3FF;

// Pixel i of a block is bit i of its mask: the bottom row first, each row from the left. The
// quadrants in the order of their colour pairs: bottom left, bottom right, top left, top right.
constexpr int Quadrants[4][4] = {{0, 1, 4, 5}, {2, 3, 6, 7}, {8, 9, 12, 13}, {10, 11, 14, 15}};
// The mask's top bit must stay clear (a set one would make the first byte pair a fill or skip
// code), so the top-right pixel always takes the second colour of its block or quadrant.
constexpr int TopBitPixel = 15;

struct Pixels {
    int r[16];
    int g[16];
    int b[16];
};

inline int distance(const Pixels& p, int i, int r, int g, int b) {
    const int dr = p.r[i] - r;
    const int dg = p.g[i] - g;
    const int db = p.b[i] - b;
    return dr * dr + dg * dg + db * db;
}

inline std::uint16_t pack(int r, int g, int b) {
    return static_cast<std::uint16_t>(r << 10 | g << 5 | b);
}

inline void put16(std::uint8_t*& out, std::uint16_t word) {
    out[0] = static_cast<std::uint8_t>(word);
    out[1] = static_cast<std::uint8_t>(word >> 8);
    out += 2;
}

// Two colours for a set of pixels: first for the mask's set bits, second for the clear ones.
struct Pair {
    std::uint16_t first = 0;
    std::uint16_t second = 0;
    std::uint16_t mask = 0;  // over the pixels' block positions
    int error = 0;
};

// Splits `count` pixels into two groups around two seed colours, then moves each group's colour
// to the rounded mean of its pixels and regroups: a two-step k-means, which for screen content
// (text on a background, an edge) finds the two colours at once.
Pair fitPair(const Pixels& p, const int* index, int count, int rounds) {
    // Seeds: the two pixels farthest apart along the channel of widest range.
    int seed0 = index[0];
    int seed1 = index[0];
    {
        int loR = index[0], hiR = index[0], loG = index[0], hiG = index[0], loB = index[0],
            hiB = index[0];
        for (int k = 1; k < count; ++k) {
            const int i = index[k];
            if (p.r[i] < p.r[loR]) loR = i;
            if (p.r[i] > p.r[hiR]) hiR = i;
            if (p.g[i] < p.g[loG]) loG = i;
            if (p.g[i] > p.g[hiG]) hiG = i;
            if (p.b[i] < p.b[loB]) loB = i;
            if (p.b[i] > p.b[hiB]) hiB = i;
        }
        const int rangeR = p.r[hiR] - p.r[loR];
        const int rangeG = p.g[hiG] - p.g[loG];
        const int rangeB = p.b[hiB] - p.b[loB];
        if (rangeG >= rangeR && rangeG >= rangeB) {
            seed0 = loG;
            seed1 = hiG;
        } else if (rangeR >= rangeB) {
            seed0 = loR;
            seed1 = hiR;
        } else {
            seed0 = loB;
            seed1 = hiB;
        }
    }
    int c0[3] = {p.r[seed0], p.g[seed0], p.b[seed0]};
    int c1[3] = {p.r[seed1], p.g[seed1], p.b[seed1]};
    unsigned inSecond = 0;  // bit k: index[k] belongs to c1
    int error = 0;
    for (int round = 0;; ++round) {
        inSecond = 0;
        error = 0;
        int sum0[3] = {0, 0, 0}, sum1[3] = {0, 0, 0}, n1 = 0;
        for (int k = 0; k < count; ++k) {
            const int i = index[k];
            const int d0 = distance(p, i, c0[0], c0[1], c0[2]);
            const int d1 = distance(p, i, c1[0], c1[1], c1[2]);
            if (d1 < d0) {
                inSecond |= 1u << k;
                error += d1;
                sum1[0] += p.r[i];
                sum1[1] += p.g[i];
                sum1[2] += p.b[i];
                ++n1;
            } else {
                error += d0;
                sum0[0] += p.r[i];
                sum0[1] += p.g[i];
                sum0[2] += p.b[i];
            }
        }
        if (round == rounds || error == 0) break;
        const int n0 = count - n1;
        for (int c = 0; c < 3; ++c) {
            if (n0 > 0) c0[c] = (2 * sum0[c] + n0) / (2 * n0);
            if (n1 > 0) c1[c] = (2 * sum1[c] + n1) / (2 * n1);
        }
    }
    Pair pair;
    pair.error = error;
    // The group holding the top-right pixel (when it is among these) takes the clear bits.
    bool topBitInSecond = true;
    for (int k = 0; k < count; ++k) {
        if (index[k] == TopBitPixel) topBitInSecond = (inSecond >> k & 1u) != 0;
    }
    const std::uint16_t colour0 = pack(c0[0], c0[1], c0[2]);
    const std::uint16_t colour1 = pack(c1[0], c1[1], c1[2]);
    pair.first = topBitInSecond ? colour0 : colour1;
    pair.second = topBitInSecond ? colour1 : colour0;
    for (int k = 0; k < count; ++k) {
        const bool second = (inSecond >> k & 1u) != 0;
        if (second != topBitInSecond) pair.mask |= static_cast<std::uint16_t>(1u << index[k]);
    }
    return pair;
}

std::size_t writeTwoColours(std::uint16_t mask, std::uint16_t first, std::uint16_t second,
                            std::uint8_t* out) {
    // An all-clear mask would read as the end code; a block of one colour sets every bit but
    // the top one instead.
    if (mask == 0) {
        mask = 0x7FFF;
        first = second;
    }
    std::uint8_t* at = out;
    put16(at, mask);
    put16(at, first);
    put16(at, second);
    return 6;
}

std::size_t writeFill(std::uint16_t colour, std::uint8_t* out) {
    const std::uint16_t word = colour | ColourFlag;
    // Red 1 makes the word's high byte 0x84 to 0x87, a skip code: such a block goes as two
    // equal colours.
    if ((word >> 8) >= 0x84 && (word >> 8) < 0x88) return writeTwoColours(0, 0, colour, out);
    std::uint8_t* at = out;
    put16(at, word);
    return 2;
}

std::size_t codeBlock(const std::uint16_t* words, const MsVideo1Tolerance& tolerance,
                      std::uint8_t* out) {
    bool flat = true;
    for (int i = 1; i < 16; ++i) flat &= words[i] == words[0];
    if (flat) return writeFill(words[0], out);

    Pixels p;
    int sum[3] = {0, 0, 0};
    int squares = 0;
    for (int i = 0; i < 16; ++i) {
        p.r[i] = words[i] >> 10 & 31;
        p.g[i] = words[i] >> 5 & 31;
        p.b[i] = words[i] & 31;
        sum[0] += p.r[i];
        sum[1] += p.g[i];
        sum[2] += p.b[i];
        squares += p.r[i] * p.r[i] + p.g[i] * p.g[i] + p.b[i] * p.b[i];
    }
    if (tolerance.fill > 0) {
        int mean[3];
        int fillError = squares;
        for (int c = 0; c < 3; ++c) {
            mean[c] = (sum[c] + 8) >> 4;
            fillError += 16 * mean[c] * mean[c] - 2 * mean[c] * sum[c];
        }
        if (fillError <= tolerance.fill) return writeFill(pack(mean[0], mean[1], mean[2]), out);
    }

    static constexpr int All[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    const Pair two = fitPair(p, All, 16, 2);
    if (two.error <= tolerance.twoColour) {
        return writeTwoColours(two.mask, two.first, two.second, out);
    }
    Pair quadrant[4];
    int eightError = 0;
    std::uint16_t mask = 0;
    for (int q = 0; q < 4; ++q) {
        quadrant[q] = fitPair(p, Quadrants[q], 4, 1);
        eightError += quadrant[q].error;
        mask |= quadrant[q].mask;
    }
    if (eightError >= two.error) return writeTwoColours(two.mask, two.first, two.second, out);
    if (mask == 0) {
        // As with two colours: the bottom-left quadrant sets its bits, its first colour the
        // same as its second.
        for (int i : Quadrants[0]) mask |= static_cast<std::uint16_t>(1u << i);
        quadrant[0].first = quadrant[0].second;
    }
    std::uint8_t* at = out;
    put16(at, mask);
    // The first colour's top bit tells this kind from two colours.
    put16(at, quadrant[0].first | ColourFlag);
    put16(at, quadrant[0].second);
    for (int q = 1; q < 4; ++q) {
        put16(at, quadrant[q].first);
        put16(at, quadrant[q].second);
    }
    return MsVideo1Encoder::MaxBlockBytes;
}

bool sameBlock(const std::uint16_t* a, const std::uint16_t* b) {
    return std::memcmp(a, b, 16 * sizeof(std::uint16_t)) == 0;
}

int blockDifference(const std::uint16_t* a, const std::uint16_t* b) {
    int total = 0;
    for (int i = 0; i < 16; ++i) {
        const int dr = (a[i] >> 10 & 31) - (b[i] >> 10 & 31);
        const int dg = (a[i] >> 5 & 31) - (b[i] >> 5 & 31);
        const int db = (a[i] & 31) - (b[i] & 31);
        total += dr * dr + dg * dg + db * db;
    }
    return total;
}

// Gathers the four pixel rows of a block row into `blocks`, 16 words per block in the stream's
// pixel order.
void gatherRow(const MsVideo1Source& source, int firstPixelRow, int width, std::uint16_t* blocks) {
    for (int r = 0; r < 4; ++r) {
        const std::uint8_t* row =
            source.pixels + static_cast<std::size_t>(firstPixelRow + r) * source.strideBytes;
        std::uint16_t* into = blocks + r * 4;
        switch (source.layout) {
            case MsVideo1Layout::Bgr24:
                for (int x = 0; x < width; ++x) {
                    const std::uint8_t* px = row + 3 * x;
                    into[(x >> 2) * 16 + (x & 3)] =
                        RedBits[px[2]] | GreenBits[px[1]] | BlueBits[px[0]];
                }
                break;
            case MsVideo1Layout::Bgrx32:
                for (int x = 0; x < width; ++x) {
                    const std::uint8_t* px = row + 4 * x;
                    into[(x >> 2) * 16 + (x & 3)] =
                        RedBits[px[2]] | GreenBits[px[1]] | BlueBits[px[0]];
                }
                break;
            case MsVideo1Layout::Rgb555:
                for (int x = 0; x < width; ++x) {
                    std::uint16_t word;
                    std::memcpy(&word, row + 2 * x, 2);
                    into[(x >> 2) * 16 + (x & 3)] = word & 0x7FFF;
                }
                break;
            case MsVideo1Layout::Palette8:
                for (int x = 0; x < width; ++x) {
                    into[(x >> 2) * 16 + (x & 3)] = source.palette[row[x]];
                }
                break;
        }
    }
}

}  // namespace

MsVideo1Tolerance MsVideo1Encoder::toleranceForQuality(int quality) {
    // Each 2500 below the best doubles the difference tolerated per pixel: none at 10000, a
    // squared 5-bit step per pixel at the default 7500, four steps (of 32) at 0.
    const long long steps = 10000 - std::clamp(quality, 0, 10000);
    const int perBlock = static_cast<int>(16 * steps * steps / (2500LL * 2500LL));
    MsVideo1Tolerance tolerance;
    tolerance.skip = perBlock;
    tolerance.fill = perBlock;
    tolerance.twoColour = perBlock;
    return tolerance;
}

std::size_t MsVideo1Encoder::worstCaseFrameBytes(int width, int height) {
    const std::size_t blocks =
        static_cast<std::size_t>(width / 4) * static_cast<std::size_t>(height / 4);
    return blocks * MaxBlockBytes + 2;
}

MsVideo1Encoder::MsVideo1Encoder(int width, int height)
    : m_blocksWide(width / 4),
      m_blockRows(height / 4),
      m_coded(static_cast<std::size_t>(m_blocksWide) * m_blockRows * 16, 0) {}

MsVideo1Encoder::Band MsVideo1Encoder::encodeRows(const MsVideo1Source& source, bool keyFrame,
                                                  const MsVideo1Tolerance& tolerance, int firstRow,
                                                  int endRow, std::uint8_t* output,
                                                  std::uint16_t* scratch) {
    Band band;
    std::uint8_t* out = output;
    bool coded = false;  // whether a block of the range has been written
    std::size_t pendingSkips = 0;
    for (int row = firstRow; row < endRow; ++row) {
        gatherRow(source, row * 4, m_blocksWide * 4, scratch);
        std::uint16_t* last = m_coded.data() + static_cast<std::size_t>(row) * m_blocksWide * 16;
        for (int x = 0; x < m_blocksWide; ++x) {
            const std::uint16_t* words = scratch + x * 16;
            std::uint16_t* previous = last + x * 16;
            if (!keyFrame &&
                (sameBlock(words, previous) ||
                 (tolerance.skip > 0 && blockDifference(words, previous) <= tolerance.skip))) {
                ++pendingSkips;
                continue;
            }
            if (!coded) {
                band.leadingSkips = pendingSkips;
                coded = true;
            } else if (pendingSkips > 0) {
                out += writeSkips(pendingSkips, out);
            }
            pendingSkips = 0;
            out += codeBlock(words, tolerance, out);
            std::memcpy(previous, words, 16 * sizeof(std::uint16_t));
        }
    }
    if (coded) {
        band.trailingSkips = pendingSkips;
    } else {
        band.leadingSkips = pendingSkips;
    }
    band.bodyBytes = static_cast<std::size_t>(out - output);
    return band;
}

std::size_t MsVideo1Encoder::writeSkips(std::size_t count, std::uint8_t* output) {
    std::uint8_t* out = output;
    while (count > 0) {
        const std::size_t n = std::min(count, MaxSkipPerCode);
        out[0] = static_cast<std::uint8_t>(n & 0xFF);
        out[1] = static_cast<std::uint8_t>(0x84 + (n >> 8));
        out += 2;
        count -= n;
    }
    return static_cast<std::size_t>(out - output);
}

std::size_t MsVideo1Encoder::joinBands(const Band* bands, const std::uint8_t* const* bodies,
                                       std::size_t count, std::uint8_t* output) {
    std::uint8_t* out = output;
    std::size_t carried = 0;
    for (std::size_t i = 0; i < count; ++i) {
        carried += bands[i].leadingSkips;
        if (bands[i].bodyBytes == 0) continue;
        out += writeSkips(carried, out);
        std::memcpy(out, bodies[i], bands[i].bodyBytes);
        out += bands[i].bodyBytes;
        carried = bands[i].trailingSkips;
    }
    out += writeSkips(carried, out);
    // The end code.
    out[0] = 0;
    out[1] = 0;
    out += 2;
    return static_cast<std::size_t>(out - output);
}

}  // namespace zentrel::compressor

#include "compressor/MsVideo1Encoder.h"

#include <algorithm>
#include <array>
#include <cmath>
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

// A block's pixels by channel (red, green, blue), in the stream's pixel order, with each
// pixel's sum of squares. 16-bit lanes: every per-pixel figure (a square, a distance) stays
// below 3 x 31 x 31, and the loops over the 16 pixels then run 8 pixels to a vector register.
struct Pixels {
    std::int16_t c[3][16];
    std::int16_t squares[16];
};

// Bit i: the mask bit of pixel i, to gather a mask without variable shifts.
constexpr std::uint16_t PixelBit[16] = {1 << 0,  1 << 1,  1 << 2,  1 << 3, 1 << 4,  1 << 5,
                                        1 << 6,  1 << 7,  1 << 8,  1 << 9, 1 << 10, 1 << 11,
                                        1 << 12, 1 << 13, 1 << 14, 1 << 15};

inline std::uint16_t pack(const int colour[3]) {
    return static_cast<std::uint16_t>(colour[0] << 10 | colour[1] << 5 | colour[2]);
}

inline void put16(std::uint8_t*& out, std::uint16_t word) {
    out[0] = static_cast<std::uint8_t>(word);
    out[1] = static_cast<std::uint8_t>(word >> 8);
    out += 2;
}

// Rounded means of up to 16 five-bit values by count and sum: the coder takes thousands of
// them per frame, and a division each would be most of its time.
struct MeanTable {
    std::uint8_t value[17][16 * 31 + 1];
};
constexpr MeanTable makeMeanTable() {
    MeanTable table{};
    for (int count = 1; count <= 16; ++count) {
        for (int sum = 0; sum <= 16 * 31; ++sum) {
            table.value[count][sum] =
                static_cast<std::uint8_t>(std::min(31, (2 * sum + count) / (2 * count)));
        }
    }
    return table;
}
constexpr MeanTable Means = makeMeanTable();

inline int roundedMean(int sum, int count) {
    return Means.value[count][sum];
}

// The squared difference of a group of pixels from one colour, from the group's count, sums and
// sum of squares alone.
inline int groupError(int count, const int sum[3], int squares, const int colour[3]) {
    int error = squares;
    for (int c = 0; c < 3; ++c) error += colour[c] * (count * colour[c] - 2 * sum[c]);
    return error;
}

// Two colours for some pixels of a block: first for the mask's set bits, second for the clear
// ones.
struct Pair {
    std::uint16_t first = 0;
    std::uint16_t second = 0;
    std::uint16_t mask = 0;  // over the pixels' block positions
    int error = 0;
};

// Orders a split's two colours so that the top-right pixel, when among the pixels, takes the
// second one. inSecond: the pixels of colour1.
Pair orderPair(unsigned inSecond, unsigned pixels, const int colour0[3], const int colour1[3],
               int error) {
    Pair pair;
    pair.error = error;
    if ((inSecond >> TopBitPixel & 1u) != 0 || (pixels >> TopBitPixel & 1u) == 0) {
        pair.first = pack(colour0);
        pair.second = pack(colour1);
        pair.mask = static_cast<std::uint16_t>(pixels & ~inSecond);
    } else {
        pair.first = pack(colour1);
        pair.second = pack(colour0);
        pair.mask = static_cast<std::uint16_t>(inSecond);
    }
    return pair;
}

// The channel of widest range over the block, and the twice-midpoint of that range: a cut
// across it parts the two colours of text on a background or of an edge at once.
inline void widestChannel(const Pixels& p, int& channel, int& twiceMiddle) {
    int best = -1;
    // Green first, so that a tie goes to the channel that carries the most of what the eye
    // sees as edges.
    for (int c : {1, 0, 2}) {
        std::int16_t lo = p.c[c][0];
        std::int16_t hi = lo;
        for (int i = 1; i < 16; ++i) {
            lo = std::min(lo, p.c[c][i]);
            hi = std::max(hi, p.c[c][i]);
        }
        if (hi - lo > best) {
            best = hi - lo;
            channel = c;
            twiceMiddle = lo + hi;
        }
    }
}

// Two colours for the whole block: cut across the widest channel, then move each pixel to the
// nearer of the two groups' mean colours (one k-means step) and take the new groups' means.
Pair fitBlock(const Pixels& p, const int total[3], int totalSquares) {
    int channel = 0;
    int twiceMiddle = 0;
    widestChannel(p, channel, twiceMiddle);
    // Masks of -1 (in the second group) or 0 rather than branches.
    std::int16_t in[16];
    for (int i = 0; i < 16; ++i) in[i] = 2 * p.c[channel][i] > twiceMiddle ? -1 : 0;
    int sum1[3] = {0, 0, 0};
    int count1 = 0;
    for (int i = 0; i < 16; ++i) count1 -= in[i];
    for (int c = 0; c < 3; ++c) {
        for (int i = 0; i < 16; ++i) sum1[c] += in[i] & p.c[c][i];
    }
    int mean0[3], mean1[3];
    for (int c = 0; c < 3; ++c) {
        mean0[c] = roundedMean(total[c] - sum1[c], 16 - count1);
        mean1[c] = roundedMean(sum1[c], count1);
    }
    for (int i = 0; i < 16; ++i) {
        std::int16_t d0 = 0;
        std::int16_t d1 = 0;
        for (int c = 0; c < 3; ++c) {
            const auto e0 = static_cast<std::int16_t>(p.c[c][i] - mean0[c]);
            const auto e1 = static_cast<std::int16_t>(p.c[c][i] - mean1[c]);
            d0 = static_cast<std::int16_t>(d0 + e0 * e0);
            d1 = static_cast<std::int16_t>(d1 + e1 * e1);
        }
        in[i] = d1 < d0 ? -1 : 0;
    }
    unsigned inSecond = 0;
    int squares1 = 0;
    count1 = 0;
    sum1[0] = sum1[1] = sum1[2] = 0;
    for (int i = 0; i < 16; ++i) {
        inSecond |= static_cast<std::uint16_t>(in[i] & PixelBit[i]);
        count1 -= in[i];
        squares1 += in[i] & p.squares[i];
    }
    for (int c = 0; c < 3; ++c) {
        for (int i = 0; i < 16; ++i) sum1[c] += in[i] & p.c[c][i];
    }
    int sum0[3];
    for (int c = 0; c < 3; ++c) {
        sum0[c] = total[c] - sum1[c];
        mean0[c] = roundedMean(sum0[c], 16 - count1);
        mean1[c] = roundedMean(sum1[c], count1);
    }
    const int error = groupError(16 - count1, sum0, totalSquares - squares1, mean0) +
                      groupError(count1, sum1, squares1, mean1);
    return orderPair(inSecond, 0xFFFF, mean0, mean1, error);
}

// Two colours for one quadrant's four pixels, cut across their widest channel. The pixels
// come by channel, side by side (q: the quadrant's pixels in Quadrants order).
Pair fitQuadrant(const int (&q)[3][4], const int (&squares)[4], const int* position) {
    int channel = 1;
    int best = -1;
    int twiceMiddle = 0;
    for (int c : {1, 0, 2}) {
        const int lo = std::min(std::min(q[c][0], q[c][1]), std::min(q[c][2], q[c][3]));
        const int hi = std::max(std::max(q[c][0], q[c][1]), std::max(q[c][2], q[c][3]));
        if (hi - lo > best) {
            best = hi - lo;
            channel = c;
            twiceMiddle = lo + hi;
        }
    }
    int in[4];
    int count1 = 0;
    for (int k = 0; k < 4; ++k) {
        in[k] = 2 * q[channel][k] > twiceMiddle ? 1 : 0;
        count1 += in[k];
    }
    int sum0[3], sum1[3];
    int squares1 = 0;
    int squaresAll = 0;
    for (int c = 0; c < 3; ++c) {
        int all = 0;
        int one = 0;
        for (int k = 0; k < 4; ++k) {
            all += q[c][k];
            one += in[k] * q[c][k];
        }
        sum1[c] = one;
        sum0[c] = all - one;
    }
    for (int k = 0; k < 4; ++k) {
        squaresAll += squares[k];
        squares1 += in[k] * squares[k];
    }
    unsigned inSecond = 0;
    unsigned pixels = 0;
    for (int k = 0; k < 4; ++k) {
        pixels |= 1u << position[k];
        inSecond |= static_cast<unsigned>(in[k]) << position[k];
    }
    int mean0[3], mean1[3];
    for (int c = 0; c < 3; ++c) {
        mean0[c] = roundedMean(sum0[c], 4 - count1);
        mean1[c] = roundedMean(sum1[c], count1);
    }
    const int error = groupError(4 - count1, sum0, squaresAll - squares1, mean0) +
                      groupError(count1, sum1, squares1, mean1);
    return orderPair(inSecond, pixels, mean0, mean1, error);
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

std::size_t codeBlock(const std::uint16_t* words, int price, std::uint8_t* out) {
    bool flat = true;
    for (int i = 1; i < 16; ++i) flat &= words[i] == words[0];
    if (flat) return writeFill(words[0], out);

    Pixels p;
    int total[3] = {0, 0, 0};
    int totalSquares = 0;
    for (int i = 0; i < 16; ++i) {
        p.c[0][i] = static_cast<std::int16_t>(words[i] >> 10 & 31);
        p.c[1][i] = static_cast<std::int16_t>(words[i] >> 5 & 31);
        p.c[2][i] = static_cast<std::int16_t>(words[i] & 31);
        p.squares[i] = static_cast<std::int16_t>(p.c[0][i] * p.c[0][i] + p.c[1][i] * p.c[1][i] +
                                                 p.c[2][i] * p.c[2][i]);
        for (int c = 0; c < 3; ++c) total[c] += p.c[c][i];
        totalSquares += p.squares[i];
    }
    // Each kind of block costs its error plus its bytes at the quality's price. Since no error
    // is below 0, a cheap kind whose error is within the price of the bytes a costlier kind
    // adds wins without the costlier one being tried.
    int mean[3];
    for (int c = 0; c < 3; ++c) mean[c] = (total[c] + 8) >> 4;
    const int fillError = groupError(16, total, totalSquares, mean);
    const int fillCost = fillError + 2 * price;
    if (fillError <= 4 * price) return writeFill(pack(mean), out);

    const Pair two = fitBlock(p, total, totalSquares);
    const int twoCost = two.error + 6 * price;
    if (two.error <= 12 * price) {
        if (fillCost <= twoCost) return writeFill(pack(mean), out);
        return writeTwoColours(two.mask, two.first, two.second, out);
    }
    Pair quadrant[4];
    int eightError = 0;
    for (int q = 0; q < 4; ++q) {
        int channels[3][4];
        int squares[4];
        for (int k = 0; k < 4; ++k) {
            const int i = Quadrants[q][k];
            for (int c = 0; c < 3; ++c) channels[c][k] = p.c[c][i];
            squares[k] = p.squares[i];
        }
        quadrant[q] = fitQuadrant(channels, squares, Quadrants[q]);
        eightError += quadrant[q].error;
    }
    const int eightCost = eightError + static_cast<int>(MsVideo1Encoder::MaxBlockBytes) * price;
    if (fillCost <= twoCost && fillCost <= eightCost) return writeFill(pack(mean), out);
    if (twoCost <= eightCost) return writeTwoColours(two.mask, two.first, two.second, out);
    // Never all clear (which would read as the end code): the bottom-left quadrant's lowest
    // pixel in the channel it is cut across always takes that quadrant's first colour.
    std::uint16_t mask = 0;
    for (const Pair& pair : quadrant) mask |= pair.mask;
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
void gatherRow(const MsVideo1Source& source, int firstPixelRow, int blocksWide,
               std::uint16_t* blocks) {
    for (int r = 0; r < 4; ++r) {
        const std::uint8_t* row =
            source.pixels + static_cast<std::size_t>(firstPixelRow + r) * source.strideBytes;
        std::uint16_t* into = blocks + r * 4;
        // Four pixels, one block's row, at a time.
        switch (source.layout) {
            case MsVideo1Layout::Bgr24:
                for (int bx = 0; bx < blocksWide; ++bx, row += 12, into += 16) {
                    for (int k = 0; k < 4; ++k) {
                        into[k] = RedBits[row[3 * k + 2]] | GreenBits[row[3 * k + 1]] |
                                  BlueBits[row[3 * k]];
                    }
                }
                break;
            case MsVideo1Layout::Bgrx32:
                for (int bx = 0; bx < blocksWide; ++bx, row += 16, into += 16) {
                    for (int k = 0; k < 4; ++k) {
                        into[k] = RedBits[row[4 * k + 2]] | GreenBits[row[4 * k + 1]] |
                                  BlueBits[row[4 * k]];
                    }
                }
                break;
            case MsVideo1Layout::Rgb555:
                for (int bx = 0; bx < blocksWide; ++bx, row += 8, into += 16) {
                    for (int k = 0; k < 4; ++k) {
                        into[k] =
                            static_cast<std::uint16_t>((row[2 * k] | row[2 * k + 1] << 8) & 0x7FFF);
                    }
                }
                break;
            case MsVideo1Layout::Palette8:
                for (int bx = 0; bx < blocksWide; ++bx, row += 4, into += 16) {
                    for (int k = 0; k < 4; ++k) into[k] = source.palette[row[k]];
                }
                break;
        }
    }
}

}  // namespace

int MsVideo1Encoder::priceForQuality(int quality) {
    // 0 at 10000, DefaultPrice at the recorder's default of 7500, growing with the distance
    // below the best to the power 1.5: eight times the default at 0, where a full-screen
    // picture in motion still comes back as close as libavcodec's msvideo1 brings it.
    const double below = (10000 - std::clamp(quality, 0, 10000)) / 2500.0;
    return static_cast<int>(std::lround(DefaultPrice * below * std::sqrt(below)));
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
                                                  int price, int firstRow, int endRow,
                                                  std::uint8_t* output, std::uint16_t* scratch) {
    Band band;
    std::uint8_t* out = output;
    bool coded = false;  // whether a block of the range has been written
    std::size_t pendingSkips = 0;
    for (int row = firstRow; row < endRow; ++row) {
        gatherRow(source, row * 4, m_blocksWide, scratch);
        std::uint16_t* last = m_coded.data() + static_cast<std::size_t>(row) * m_blocksWide * 16;
        for (int x = 0; x < m_blocksWide; ++x) {
            const std::uint16_t* words = scratch + x * 16;
            std::uint16_t* previous = last + x * 16;
            if (!keyFrame && (sameBlock(words, previous) ||
                              (price > 0 && blockDifference(words, previous) <= 2 * price))) {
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
            out += codeBlock(words, price, out);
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

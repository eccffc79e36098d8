#include "compressor/ZmbvEncoder.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace zentrel::compressor {

namespace {

constexpr std::uint8_t KeyFrameFlag = 1;
constexpr std::uint8_t PaletteChangedFlag = 2;
constexpr std::uint8_t XorFlag = 1;
constexpr std::size_t PaletteBytes = 768;

// The pixel formats of a key frame's header.
constexpr std::uint8_t Format8 = 4;
constexpr std::uint8_t Format15 = 5;
constexpr std::uint8_t Format32 = 8;

constexpr int MemLevel = 8;

// A vector's components are 7-bit signed numbers.
constexpr int MaxOffset = 63;
constexpr int MinOffset = -64;
// Changed blocks per block row for which no likely vector fits and a search runs: every
// offset up to SearchRadius either way, then along each axis up to the vectors' reach. An
// area that moved is found once and its vector then spreads through the neighbours and the
// next frames; a picture where everything changes costs a few searches a row, each
// candidate turned away at its first pixel.
constexpr int SearchesPerRow = 2;
constexpr int SearchRadius = 24;

constexpr int OffsetSpan = MaxOffset - MinOffset + 1;

std::uint8_t formatCode(int bitCount) {
    switch (bitCount) {
        case 8:
            return Format8;
        case 16:
            return Format15;
        default:
            return Format32;
    }
}

void xorRow(const std::uint8_t* a, const std::uint8_t* b, std::size_t bytes, std::uint8_t* out) {
    std::size_t i = 0;
    for (; i + 8 <= bytes; i += 8) {
        std::uint64_t x, y;
        std::memcpy(&x, a + i, 8);
        std::memcpy(&y, b + i, 8);
        x ^= y;
        std::memcpy(out + i, &x, 8);
    }
    for (; i < bytes; ++i) out[i] = a[i] ^ b[i];
}

// How a band is deflated, chosen from a sample of its bytes. Screens repeat: flat areas,
// runs of one colour, XOR blocks that are zero where nothing changed. There deflate's string
// search finds almost everything and runs fast, since a long match skips the bytes it
// covers; the lazy search of level 6 finds what level 1 leaves for a few milliseconds more
// per full-HD frame and halves a key frame. Moving pictures (video, noise, whole frames that
// changed) repeat nowhere: the search costs most there and finds little, so such a band
// gets Huffman codes alone, at more than twice the speed and a few per cent more bytes, and
// a band whose bytes are spread so evenly that codes would save little is stored.
struct Packing {
    int level;
    int strategy;
    bool searches;  // looks for matches, and so wants the bytes before the band
};

constexpr Packing ScreenPacking = {6, Z_DEFAULT_STRATEGY, true};
constexpr Packing MixedPacking = {1, Z_DEFAULT_STRATEGY, true};
constexpr Packing MovingPacking = {1, Z_HUFFMAN_ONLY, false};
constexpr Packing NoisePacking = {0, Z_DEFAULT_STRATEGY, false};

// A 4-byte group every 13 bytes: an odd step visits every byte lane of 32-bit pixels.
constexpr std::size_t SampleStep = 13;

Packing packingOf(const std::uint8_t* bytes, std::size_t size) {
    if (size < 64) return ScreenPacking;
    std::uint32_t counts[256] = {};
    std::size_t samples = 0;
    std::size_t repeats = 0;
    for (std::size_t i = 4; i + 4 <= size; i += SampleStep) {
        std::uint32_t now, before;
        std::memcpy(&now, bytes + i, 4);
        std::memcpy(&before, bytes + i - 4, 4);
        repeats += now == before ? 1 : 0;
        ++counts[bytes[i]];
        ++samples;
    }
    // Half the groups repeat the one before: a screen. An eighth: some of both.
    if (repeats * 2 >= samples) return ScreenPacking;
    if (repeats * 8 >= samples) return MixedPacking;
    double bits = 0;
    for (const std::uint32_t count : counts) {
        if (count != 0) bits -= count * std::log2(static_cast<double>(count) / samples);
    }
    // Codes would save less than 5 per cent.
    return bits >= 7.6 * static_cast<double>(samples) ? NoisePacking : MovingPacking;
}

}  // namespace

std::size_t ZmbvEncoder::offsetIndex(Vector vector) {
    return static_cast<std::size_t>((vector.dy - MinOffset) * OffsetSpan + vector.dx - MinOffset);
}

ZmbvEncoder::ZmbvEncoder(int width, int height, int bitCount)
    : m_width(width),
      m_height(height),
      m_pixelBytes(bitCount / 8),
      m_blocksWide((width + BlockSize - 1) / BlockSize),
      m_blocksHigh((height + BlockSize - 1) / BlockSize),
      m_rowBytes(static_cast<std::size_t>(width) * static_cast<std::size_t>(bitCount / 8)),
      m_infoBytes((static_cast<std::size_t>(m_blocksWide) * m_blocksHigh * 2 + 3) &
                  ~std::size_t{3}),
      m_rowBandCount((m_blocksHigh + BlockRowsPerBand - 1) / BlockRowsPerBand) {
    const std::size_t pictureBytes = m_rowBytes * static_cast<std::size_t>(height);
    const std::size_t blocks = static_cast<std::size_t>(m_blocksWide) * m_blocksHigh;
    m_previous.assign(pictureBytes, 0);
    m_current.assign(pictureBytes, 0);
    m_previousVectors.assign(blocks, Vector{});
    m_vectors.assign(blocks, Vector{});
    m_info.assign(m_infoBytes, 0);
    m_vectorCounts.assign(static_cast<std::size_t>(OffsetSpan) * OffsetSpan, 0);
    m_rowBands.resize(static_cast<std::size_t>(m_rowBandCount));
    for (int band = 0; band < m_rowBandCount; ++band) {
        const int rows = std::min(BlockRowsPerBand, m_blocksHigh - band * BlockRowsPerBand);
        m_rowBands[static_cast<std::size_t>(band)].xorBytes.resize(
            m_rowBytes * static_cast<std::size_t>(rows) * BlockSize);
    }
    // A key frame's payload is the palette and the picture; an inter frame's at most the
    // palette, the vectors and every block XORed.
    const std::size_t maxPayload = PaletteBytes + m_infoBytes + pictureBytes;
    m_stream.assign(WindowBytes + maxPayload, 0);
    const std::size_t bands = (maxPayload + BandBytes - 1) / BandBytes;
    m_deflateBands.resize(bands);
    m_worstCaseFrameBytes = 7 + 2;
    m_ready = true;
    for (DeflateBand& band : m_deflateBands) {
        band.stream = std::make_unique<z_stream_s>();
        z_stream* stream = band.stream.get();
        std::memset(stream, 0, sizeof *stream);
        if (deflateInit2(stream, 1, Z_DEFLATED, -15, MemLevel, Z_DEFAULT_STRATEGY) != Z_OK) {
            band.stream.reset();
            m_ready = false;
            continue;
        }
        // What zlib promises a finished band at most, and the sync flush's empty block.
        const std::size_t capacity = deflateBound(stream, BandBytes) + BandBytes / 64 + 64;
        band.output.resize(capacity);
        m_worstCaseFrameBytes += capacity;
    }
}

ZmbvEncoder::~ZmbvEncoder() {
    for (DeflateBand& band : m_deflateBands) {
        if (band.stream != nullptr) deflateEnd(band.stream.get());
    }
}

void ZmbvEncoder::startFrame(const std::uint8_t* pixels, std::size_t strideBytes, bool keyFrame,
                             const std::uint8_t* palette) {
    m_pixels = pixels;
    m_strideBytes = strideBytes;
    m_keyFrame = keyFrame;
    m_paletteChanged = false;
    if (m_pixelBytes == 1) {
        m_paletteChanged = std::memcmp(palette, m_sentPalette, PaletteBytes) != 0;
        std::memcpy(m_palette, palette, PaletteBytes);
    }
    // A key frame starts the zlib stream afresh: nothing before it is in reach.
    if (keyFrame) m_historyBytes = 0;
}

void ZmbvEncoder::copyRows(int firstY, int endY, std::uint8_t* to) const {
    for (int y = firstY; y < endY; ++y) {
        const std::uint8_t* from =
            m_pixels + static_cast<std::size_t>(m_height - 1 - y) * m_strideBytes;
        std::memcpy(to + static_cast<std::size_t>(y) * m_rowBytes, from, m_rowBytes);
    }
}

bool ZmbvEncoder::fits(int x, int y, int width, int height, int dx, int dy) const {
    return x + dx >= 0 && y + dy >= 0 && x + dx + width <= m_width && y + dy + height <= m_height;
}

bool ZmbvEncoder::sameAsPrevious(int x, int y, int width, int height, int dx, int dy) const {
    const std::size_t bytes = static_cast<std::size_t>(width) * m_pixelBytes;
    const std::uint8_t* now =
        m_current.data() + static_cast<std::size_t>(y) * m_rowBytes + std::size_t(x) * m_pixelBytes;
    const std::uint8_t* before = m_previous.data() + static_cast<std::size_t>(y + dy) * m_rowBytes +
                                 static_cast<std::size_t>(x + dx) * m_pixelBytes;
    // Most candidates differ in their first pixel: that check alone turns them away.
    if (std::memcmp(now, before, static_cast<std::size_t>(m_pixelBytes)) != 0) return false;
    for (int j = 0; j < height; ++j) {
        if (std::memcmp(now, before, bytes) != 0) return false;
        now += m_rowBytes;
        before += m_rowBytes;
    }
    return true;
}

std::size_t ZmbvEncoder::differingBytes(int x, int y, int width, int height, int dx, int dy) const {
    const std::size_t bytes = static_cast<std::size_t>(width) * m_pixelBytes;
    const std::uint8_t* now = m_current.data() + static_cast<std::size_t>(y) * m_rowBytes +
                              static_cast<std::size_t>(x) * m_pixelBytes;
    const std::uint8_t* before = m_previous.data() + static_cast<std::size_t>(y + dy) * m_rowBytes +
                                 static_cast<std::size_t>(x + dx) * m_pixelBytes;
    constexpr std::uint64_t Low7 = 0x7F7F7F7F7F7F7F7Full;
    std::size_t differing = 0;
    for (int j = 0; j < height; ++j, now += m_rowBytes, before += m_rowBytes) {
        std::size_t i = 0;
        for (; i + 8 <= bytes; i += 8) {
            std::uint64_t a, b;
            std::memcpy(&a, now + i, 8);
            std::memcpy(&b, before + i, 8);
            const std::uint64_t d = a ^ b;
            // The top bit of each byte of d that is not zero.
            const std::uint64_t nonzero = (((d & Low7) + Low7) | d) & ~Low7;
            // Their count, summed in the top byte.
            differing += static_cast<std::size_t>(((nonzero >> 7) * 0x0101010101010101ull) >> 56);
        }
        for (; i < bytes; ++i) differing += now[i] != before[i] ? 1 : 0;
    }
    return differing;
}

bool ZmbvEncoder::tryVector(int x, int y, int width, int height, int dx, int dy,
                            Vector& found) const {
    if (!fits(x, y, width, height, dx, dy) || !sameAsPrevious(x, y, width, height, dx, dy)) {
        return false;
    }
    found = {static_cast<std::int8_t>(dx), static_cast<std::int8_t>(dy)};
    return true;
}

bool ZmbvEncoder::search(int x, int y, int width, int height, Vector& found) const {
    // A dragged window moves a few pixels either way, nearest first: rings around the block.
    for (int r = 1; r <= SearchRadius; ++r) {
        for (int dy = -r; dy <= r; ++dy) {
            const int step = dy == -r || dy == r ? 1 : 2 * r;
            for (int dx = -r; dx <= r; dx += step) {
                if (tryVector(x, y, width, height, dx, dy, found)) return true;
            }
        }
    }
    // Scrolling moves further, along one axis.
    for (int d = SearchRadius + 1; d <= -MinOffset; ++d) {
        for (const int offset : {-d, d}) {
            if (offset > MaxOffset) continue;
            if (tryVector(x, y, width, height, 0, offset, found) ||
                tryVector(x, y, width, height, offset, 0, found)) {
                return true;
            }
        }
    }
    return false;
}

void ZmbvEncoder::codeRows(int band) {
    RowBand& rows = m_rowBands[static_cast<std::size_t>(band)];
    const int firstRow = band * BlockRowsPerBand;
    const int endRow = std::min(m_blocksHigh, firstRow + BlockRowsPerBand);
    const int firstY = firstRow * BlockSize;
    const int endY = std::min(m_height, endRow * BlockSize);
    rows.xorSize = 0;
    if (m_keyFrame) {
        // The picture goes whole; it is also what the next frame is told apart from.
        const std::size_t palette = m_pixelBytes == 1 ? PaletteBytes : 0;
        std::uint8_t* payload = m_stream.data() + WindowBytes + palette;
        copyRows(firstY, endY, payload);
        std::memcpy(m_current.data() + static_cast<std::size_t>(firstY) * m_rowBytes,
                    payload + static_cast<std::size_t>(firstY) * m_rowBytes,
                    static_cast<std::size_t>(endY - firstY) * m_rowBytes);
        const std::size_t first = static_cast<std::size_t>(firstRow) * m_blocksWide;
        const std::size_t end = static_cast<std::size_t>(endRow) * m_blocksWide;
        std::fill(m_vectors.begin() + static_cast<std::ptrdiff_t>(first),
                  m_vectors.begin() + static_cast<std::ptrdiff_t>(end), Vector{});
        return;
    }
    copyRows(firstY, endY, m_current.data());
    for (int row = firstRow; row < endRow; ++row) codeBlockRow(row, rows);
}

void ZmbvEncoder::codeBlockRow(int row, RowBand& band) {
    const int y = row * BlockSize;
    const int height = std::min(BlockSize, m_height - y);
    const bool bandTop = row % BlockRowsPerBand == 0;
    int searches = 0;
    for (int bx = 0; bx < m_blocksWide; ++bx) {
        const int x = bx * BlockSize;
        const int width = std::min(BlockSize, m_width - x);
        const std::size_t index = static_cast<std::size_t>(row) * m_blocksWide + bx;
        Vector vector;
        bool matched = sameAsPrevious(x, y, width, height, 0, 0);
        // The vectors that are likely to fit: the left and upper neighbours' in this frame (the
        // upper one only within the band, which another thread may be coding), this block's in
        // the last one and the last one's most common.
        const Vector candidates[4] = {
            bx > 0 ? m_vectors[index - 1] : Vector{},
            !bandTop ? m_vectors[index - static_cast<std::size_t>(m_blocksWide)] : Vector{},
            m_previousVectors[index], m_commonVector};
        if (!matched) {
            for (const Vector& candidate : candidates) {
                if ((candidate.dx | candidate.dy) == 0) continue;
                if (fits(x, y, width, height, candidate.dx, candidate.dy) &&
                    sameAsPrevious(x, y, width, height, candidate.dx, candidate.dy)) {
                    vector = candidate;
                    matched = true;
                    break;
                }
            }
            if (!matched && searches < SearchesPerRow) {
                ++searches;
                matched = search(x, y, width, height, vector);
            }
        }
        if (!matched) {
            // Changed in a way no vector explains exactly: XOR bytes against the block in
            // place, or against where a neighbour moved from when fewer bytes differ there
            // (the edge of a dragged window, say), so that more of them are zero.
            std::size_t fewest = differingBytes(x, y, width, height, 0, 0);
            for (const Vector& candidate : candidates) {
                if ((candidate.dx | candidate.dy) == 0 ||
                    !fits(x, y, width, height, candidate.dx, candidate.dy)) {
                    continue;
                }
                const std::size_t differing =
                    differingBytes(x, y, width, height, candidate.dx, candidate.dy);
                if (differing < fewest) {
                    fewest = differing;
                    vector = candidate;
                }
            }
        }
        m_vectors[index] = vector;
        std::uint8_t* info = m_info.data() + index * 2;
        info[0] = static_cast<std::uint8_t>(vector.dx * 2);
        info[1] = static_cast<std::uint8_t>(vector.dy * 2);
        if (matched) continue;
        info[0] |= XorFlag;
        const std::size_t bytes = static_cast<std::size_t>(width) * m_pixelBytes;
        const std::uint8_t* now = m_current.data() + static_cast<std::size_t>(y) * m_rowBytes +
                                  static_cast<std::size_t>(x) * m_pixelBytes;
        const std::uint8_t* before = m_previous.data() +
                                     static_cast<std::size_t>(y + vector.dy) * m_rowBytes +
                                     static_cast<std::size_t>(x + vector.dx) * m_pixelBytes;
        std::uint8_t* out = band.xorBytes.data() + band.xorSize;
        for (int j = 0; j < height; ++j) {
            xorRow(now, before, bytes, out);
            now += m_rowBytes;
            before += m_rowBytes;
            out += bytes;
        }
        band.xorSize += bytes * static_cast<std::size_t>(height);
    }
}

void ZmbvEncoder::layOut() {
    std::uint8_t* payload = m_stream.data() + WindowBytes;
    std::uint8_t* out = payload;
    if (m_keyFrame) {
        if (m_pixelBytes == 1) std::memcpy(out, m_palette, PaletteBytes);
        m_payloadBytes = (m_pixelBytes == 1 ? PaletteBytes : 0) +
                         m_rowBytes * static_cast<std::size_t>(m_height);
    } else {
        if (m_paletteChanged) {
            for (std::size_t i = 0; i < PaletteBytes; ++i) out[i] = m_palette[i] ^ m_sentPalette[i];
            out += PaletteBytes;
        }
        std::memcpy(out, m_info.data(), m_infoBytes);
        out += m_infoBytes;
        for (const RowBand& band : m_rowBands) {
            std::memcpy(out, band.xorBytes.data(), band.xorSize);
            out += band.xorSize;
        }
        m_payloadBytes = static_cast<std::size_t>(out - payload);
    }
    m_deflateBandCount = static_cast<int>((m_payloadBytes + BandBytes - 1) / BandBytes);
}

void ZmbvEncoder::deflateBand(int index) {
    DeflateBand& band = m_deflateBands[static_cast<std::size_t>(index)];
    const std::size_t start = static_cast<std::size_t>(index) * BandBytes;
    const std::size_t bytes = std::min(BandBytes, m_payloadBytes - start);
    std::uint8_t* input = m_stream.data() + WindowBytes + start;
    z_stream* stream = band.stream.get();
    band.failed = true;
    band.size = 0;
    const Packing packing = packingOf(input, bytes);
    if (deflateReset(stream) != Z_OK ||
        deflateParams(stream, packing.level, packing.strategy) != Z_OK) {
        return;
    }
    // Matches reach into the bytes before the band only where the band looks for them.
    const std::size_t dictionary =
        packing.searches ? std::min(WindowBytes, m_historyBytes + start) : 0;
    if (dictionary > 0 &&
        deflateSetDictionary(stream, input - dictionary, static_cast<uInt>(dictionary)) != Z_OK) {
        return;
    }
    stream->next_in = input;
    stream->avail_in = static_cast<uInt>(bytes);
    stream->next_out = band.output.data();
    stream->avail_out = static_cast<uInt>(band.output.size());
    // A sync flush ends the band on a byte boundary with every byte out, and no final block:
    // the next band, or the next frame, continues the stream.
    const int result = deflate(stream, Z_SYNC_FLUSH);
    if ((result != Z_OK && result != Z_BUF_ERROR) || stream->avail_in != 0 ||
        stream->avail_out == 0) {
        return;
    }
    band.size = band.output.size() - stream->avail_out;
    band.failed = false;
}

std::size_t ZmbvEncoder::finishFrame(std::uint8_t* output) {
    std::uint8_t* out = output;
    *out++ = static_cast<std::uint8_t>((m_keyFrame ? KeyFrameFlag : 0) |
                                       (!m_keyFrame && m_paletteChanged ? PaletteChangedFlag : 0));
    if (m_keyFrame) {
        const std::uint8_t header[6] = {0,         1,        1, formatCode(m_pixelBytes * 8),
                                        BlockSize, BlockSize};
        std::memcpy(out, header, sizeof header);
        out += sizeof header;
        // The zlib header of the stream the key frame starts: deflate, 32 KB window, no
        // dictionary, the fastest level; the check bits make it a multiple of 31.
        *out++ = 0x78;
        *out++ = 0x01;
    }
    for (int i = 0; i < m_deflateBandCount; ++i) {
        const DeflateBand& band = m_deflateBands[static_cast<std::size_t>(i)];
        if (band.failed) return 0;
        std::memcpy(out, band.output.data(), band.size);
        out += band.size;
    }
    // The stream's last WindowBytes move in front of where the next payload goes.
    const std::size_t keep = std::min(WindowBytes, m_historyBytes + m_payloadBytes);
    std::memmove(m_stream.data() + WindowBytes - keep,
                 m_stream.data() + WindowBytes + m_payloadBytes - keep, keep);
    m_historyBytes = keep;
    if (m_pixelBytes == 1) std::memcpy(m_sentPalette, m_palette, PaletteBytes);
    m_previous.swap(m_current);
    m_previousVectors.swap(m_vectors);
    // The vector most blocks of this frame moved by, tried first on every block of the next.
    m_commonVector = Vector{};
    std::uint32_t most = 0;
    for (const Vector& vector : m_previousVectors) {
        if ((vector.dx | vector.dy) == 0) continue;
        std::uint32_t& count = m_vectorCounts[offsetIndex(vector)];
        if (++count > most) {
            most = count;
            m_commonVector = vector;
        }
    }
    for (const Vector& vector : m_previousVectors) m_vectorCounts[offsetIndex(vector)] = 0;
    return static_cast<std::size_t>(out - output);
}

}  // namespace zentrel::compressor

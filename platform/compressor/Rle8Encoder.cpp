#include "compressor/Rle8Encoder.h"

#include <algorithm>
#include <cstring>

namespace zentrel::compressor {

namespace {

constexpr int MaxCount = 255;
// Unchanged pixels between changes are coded over when fewer than this: a skip escape costs
// four bytes, which buys about as much as coding the few pixels again.
constexpr int MinSkipPixels = 4;
// Literal stretches need at least three pixels; one or two go out as runs of one.
constexpr int MinLiteralPixels = 3;

class Writer {
public:
    explicit Writer(std::uint8_t* output) : m_start(output), m_next(output) {}
    void put(std::uint8_t a, std::uint8_t b) {
        m_next[0] = a;
        m_next[1] = b;
        m_next += 2;
    }
    void endOfLine() { put(0, 0); }
    void endOfBitmap() { put(0, 1); }
    void skip(int dx, int dy) {
        put(0, 2);
        put(static_cast<std::uint8_t>(dx), static_cast<std::uint8_t>(dy));
    }
    void literal(const std::uint8_t* pixels, int count) {
        if (count < MinLiteralPixels) {
            for (int i = 0; i < count; ++i) put(1, pixels[i]);
            return;
        }
        put(0, static_cast<std::uint8_t>(count));
        std::memcpy(m_next, pixels, static_cast<std::size_t>(count));
        m_next += count;
        if (count & 1) *m_next++ = 0;  // literal stretches end on a 16-bit boundary
    }
    std::size_t size() const { return static_cast<std::size_t>(m_next - m_start); }

private:
    std::uint8_t* m_start;
    std::uint8_t* m_next;
};

// Codes pixels [from, to) of one row.
void encodeSpan(const std::uint8_t* row, int from, int to, Writer& writer) {
    int literalStart = from;
    int x = from;
    while (x < to) {
        int run = 1;
        while (x + run < to && run < MaxCount && row[x + run] == row[x]) ++run;
        if (run >= MinLiteralPixels) {
            writer.literal(row + literalStart, x - literalStart);
            writer.put(static_cast<std::uint8_t>(run), row[x]);
            x += run;
            literalStart = x;
            continue;
        }
        ++x;
        if (x - literalStart == MaxCount) {
            writer.literal(row + literalStart, MaxCount);
            literalStart = x;
        }
    }
    writer.literal(row + literalStart, x - literalStart);
}

}  // namespace

std::size_t Rle8Encoder::worstCaseSizeBytes(int width, int height) {
    // Alternating changed and unchanged pixels cost at most two bytes a pixel plus the skip
    // escapes; rows add an end-of-line and skips of at most 255 rows each.
    const std::size_t w = static_cast<std::size_t>(std::max(width, 0));
    const std::size_t h = static_cast<std::size_t>(std::max(height, 0));
    return h * (2 * w + 2 * (w / MaxCount + 1) * 4 + 4) + (h / MaxCount + 1) * 4 + 16;
}

std::size_t Rle8Encoder::encodeFrame(const std::uint8_t* pixels, const std::uint8_t* previous,
                                     std::size_t strideBytes, int width, int height,
                                     std::uint8_t* output) {
    Writer writer(output);
    // Where the decoder stands: row and column.
    int decoderRow = 0;
    int decoderColumn = 0;
    auto moveTo = [&](int row, int column) {
        if (row != decoderRow && decoderColumn != 0) {
            writer.endOfLine();
            ++decoderRow;
            decoderColumn = 0;
        }
        while (decoderRow < row) {
            const int dy = std::min(MaxCount, row - decoderRow);
            writer.skip(0, dy);
            decoderRow += dy;
        }
        while (decoderColumn < column) {
            const int dx = std::min(MaxCount, column - decoderColumn);
            writer.skip(dx, 0);
            decoderColumn += dx;
        }
    };

    for (int y = 0; y < height; ++y) {
        const std::uint8_t* row = pixels + static_cast<std::size_t>(y) * strideBytes;
        if (previous == nullptr) {
            moveTo(y, 0);
            encodeSpan(row, 0, width, writer);
            decoderColumn = width;
            continue;
        }
        const std::uint8_t* before = previous + static_cast<std::size_t>(y) * strideBytes;
        int x = 0;
        while (x < width) {
            while (x < width && row[x] == before[x]) ++x;
            if (x == width) break;
            const int start = x;
            int end = x;
            while (end < width) {
                if (row[end] != before[end]) {
                    ++end;
                    continue;
                }
                int same = 0;
                while (end + same < width && row[end + same] == before[end + same]) ++same;
                if (end + same == width || same >= MinSkipPixels) break;
                end += same;
            }
            moveTo(y, start);
            encodeSpan(row, start, end, writer);
            decoderColumn = end;
            x = end;
        }
    }
    writer.endOfBitmap();
    return writer.size();
}

}  // namespace zentrel::compressor

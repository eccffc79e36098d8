#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zentrel::compressor {

// The pixel layouts a frame may come in: bottom-up DIB rows of 8-bit palette indices, 5-5-5
// words, B,G,R bytes or B,G,R,x bytes.
enum class MsVideo1Layout { Palette8 = 1, Rgb555, Bgr24, Bgrx32 };

// One frame as the coder reads it.
struct MsVideo1Source {
    const std::uint8_t* pixels = nullptr;  // the bottom row first
    std::size_t strideBytes = 0;
    MsVideo1Layout layout = MsVideo1Layout::Bgr24;
    const std::uint16_t* palette = nullptr;  // Palette8: 256 colours as 5-5-5 words
};

// The 16-bit form of MS Video 1 ("CRAM"): 4 x 4 blocks in rows from the bottom of the picture,
// each block a skip run, one colour (fill), two colours with a 16-bit pixel mask, or two
// colours per 2 x 2 quadrant. Colours are 5-5-5; the colour words' top bits tell the decoder
// the block kinds apart.
//
// The coder keeps, for every block, the pixels it last coded, so an inter frame skips what has
// not changed since (a skipped block never drifts further: it is always compared with what was
// last sent, not with the frame before). Disjoint ranges of block rows may be coded at once
// from different threads; the stream does not depend on how the rows were split.
class MsVideo1Encoder {
public:
    // Bytes one block can cost at most: a mask and eight colours.
    static constexpr std::size_t MaxBlockBytes = 18;

    // What a byte of output is worth in error: the sum of squared differences, in 5-bit steps
    // over a block's 16 pixels and 3 channels, that a block may carry more to save one byte.
    // Every block takes the kind of least error plus bytes at this price; an inter frame skips
    // a block whose difference from what was last coded there is within the price of the
    // cheapest block. 0, the price at quality 10000, codes every block as closely as it can
    // and skips only the unchanged ones.
    static constexpr int DefaultPrice = 4;
    static int priceForQuality(int quality);

    // Output bytes a frame of this size can need at most: every block with eight colours, and
    // the end code.
    static std::size_t worstCaseFrameBytes(int width, int height);

    // Width and height in pixels, both multiples of 4.
    MsVideo1Encoder(int width, int height);

    int blocksWide() const { return m_blocksWide; }
    int blockRows() const { return m_blockRows; }

    // What coding a range of block rows gave: skipped blocks before the first coded block and
    // after the last one are counted, not written, so that the pieces join into the stream one
    // frame coded whole would give.
    struct Band {
        std::size_t leadingSkips = 0;  // every block of the range when none was coded
        std::size_t bodyBytes = 0;
        std::size_t trailingSkips = 0;
    };

    // Codes block rows [firstRow, endRow) (row 0 at the bottom) into `output`, which holds
    // MaxBlockBytes per block of the range, at a price from priceForQuality. A key frame skips
    // nothing. `scratch` holds scratchWords() words, one per thread.
    Band encodeRows(const MsVideo1Source& source, bool keyFrame, int price, int firstRow,
                    int endRow, std::uint8_t* output, std::uint16_t* scratch);

    std::size_t scratchWords() const { return static_cast<std::size_t>(m_blocksWide) * 16; }

    // Joins coded ranges, in row order, into one frame with its end code. Returns the bytes
    // written.
    static std::size_t joinBands(const Band* bands, const std::uint8_t* const* bodies,
                                 std::size_t count, std::uint8_t* output);

    // Writes the codes that skip `count` blocks; returns the bytes written.
    static std::size_t writeSkips(std::size_t count, std::uint8_t* output);

private:
    int m_blocksWide;
    int m_blockRows;
    // Per block, its 16 pixels as last coded (5-5-5, in the stream's pixel order).
    std::vector<std::uint16_t> m_coded;
};

}  // namespace zentrel::compressor

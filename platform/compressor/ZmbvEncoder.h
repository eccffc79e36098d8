#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

struct z_stream_s;

namespace zentrel::compressor {

// Zip Motion Blocks Video: a frame is a flags byte (bit 0 key frame, bit 1 palette changed),
// a key frame then names the stream's version (0.1), its compression (zlib), its pixel format
// and its block size, and the rest is deflate data. The uncompressed payload of a key frame is
// the palette (8 bits) and the whole picture, top row first; an inter frame carries the
// palette's XOR with the last one when it changed, two bytes per 16 x 16 block (the motion
// vector dx << 1 | XOR flag and dy << 1: the block starts as the previous frame's block at
// x + dx, y + dy, and a flagged one is XORed with its bytes further on), padded to 4 bytes,
// then the XOR bytes of the flagged blocks in block order.
//
// The deflate data of a key frame and the inter frames after it is one zlib stream: a decoder
// inflates each frame's data as the continuation of the stream since the key frame, and only
// the key frame carries the zlib header. To compress a frame on several threads, its payload is
// cut into bands of BandBytes, each deflated as raw deflate primed with the 32 KB of payload
// that precedes it in the stream and ended with a sync flush (byte-aligned, never a final
// block): laid end to end they are the one stream a decoder expects. A sample of each band's
// bytes picks how hard deflate works on it: screens get a thorough string search, which is
// cheap on them, moving pictures Huffman codes alone. Bands and block rows are cut the same
// way whatever the thread count, so the bytes never depend on it.
//
// A block that changed is looked for in the last frame, cheaply, since a recorder needs the
// speed: at the vectors of its neighbours, of itself and of most blocks in the last frame,
// and by a short search around it for the first few changed blocks of each block row that
// none of those explain. Found whole, it costs two bytes; otherwise it goes as XOR bytes
// against the block in place or at a neighbour's vector, whichever leaves fewer bytes
// differing.
//
// A frame goes through three steps, the first and second of which run their parts on any
// threads, each part once: startFrame, codeRows(every row band), layOut, deflateBand(every
// deflate band), finishFrame. Everything a frame needs is allocated by the constructor.
class ZmbvEncoder {
public:
    static constexpr int BlockSize = 16;
    // Block rows one part of the first step codes: a full-HD frame gives 17 parts.
    static constexpr int BlockRowsPerBand = 4;
    // Payload bytes per deflate band. Each band costs a 32 KB dictionary load (when it
    // searches) and loses the matches across its start; at 256 KB that is a few per cent of
    // the time and less of the size, and a full-HD key frame still gives 32 bands to spread.
    static constexpr std::size_t BandBytes = 256 * 1024;
    static constexpr std::size_t WindowBytes = 32 * 1024;

    // bitCount: 8 (palette indices), 16 (5-5-5) or 32 (B, G, R, x) bits per pixel.
    ZmbvEncoder(int width, int height, int bitCount);
    ~ZmbvEncoder();
    ZmbvEncoder(const ZmbvEncoder&) = delete;
    ZmbvEncoder& operator=(const ZmbvEncoder&) = delete;

    // Whether zlib could set up every band's stream.
    bool ready() const { return m_ready; }
    // The largest frame finishFrame can write.
    std::size_t worstCaseFrameBytes() const { return m_worstCaseFrameBytes; }

    // Begins a frame. pixels: bottom row first, strideBytes apart; palette (8 bits): 256
    // colours as R, G, B bytes, read now. Calling thread only.
    void startFrame(const std::uint8_t* pixels, std::size_t strideBytes, bool keyFrame,
                    const std::uint8_t* palette);
    int rowBandCount() const { return m_rowBandCount; }
    // Codes block rows [band * BlockRowsPerBand, ...). Any thread, each band once.
    void codeRows(int band);
    // Lays the coded rows out as the frame's payload. Calling thread, after every codeRows.
    void layOut();
    int deflateBandCount() const { return m_deflateBandCount; }
    // Deflates one band of the payload. Any thread, each band once.
    void deflateBand(int band);
    // Writes the frame into `output` (worstCaseFrameBytes()) and makes it the one the next
    // frame refers to; returns its size, 0 when zlib failed. Calling thread, after every
    // deflateBand.
    std::size_t finishFrame(std::uint8_t* output);

private:
    struct RowBand {
        std::vector<std::uint8_t> xorBytes;  // the flagged blocks' XOR bytes, in block order
        std::size_t xorSize = 0;
    };
    struct DeflateBand {
        std::unique_ptr<z_stream_s> stream;
        std::vector<std::uint8_t> output;
        std::size_t size = 0;
        bool failed = false;
    };
    struct Vector {
        std::int8_t dx = 0;
        std::int8_t dy = 0;
    };

    void copyRows(int firstY, int endY, std::uint8_t* to) const;
    void codeBlockRow(int row, RowBand& band);
    bool sameAsPrevious(int x, int y, int width, int height, int dx, int dy) const;
    bool fits(int x, int y, int width, int height, int dx, int dy) const;
    std::size_t differingBytes(int x, int y, int width, int height, int dx, int dy) const;
    bool tryVector(int x, int y, int width, int height, int dx, int dy, Vector& found) const;
    bool search(int x, int y, int width, int height, Vector& found) const;
    static std::size_t offsetIndex(Vector vector);

    int m_width;
    int m_height;
    int m_pixelBytes;
    int m_blocksWide;
    int m_blocksHigh;
    std::size_t m_rowBytes;   // one picture row, unpadded
    std::size_t m_infoBytes;  // the block vectors, padded to 4 bytes
    int m_rowBandCount;
    std::size_t m_worstCaseFrameBytes = 0;
    bool m_ready = false;

    // The frame being coded.
    const std::uint8_t* m_pixels = nullptr;
    std::size_t m_strideBytes = 0;
    bool m_keyFrame = false;
    bool m_paletteChanged = false;
    std::uint8_t m_palette[768] = {};      // as the frame being coded has it
    std::uint8_t m_sentPalette[768] = {};  // as the decoder has it before this frame

    // The pictures as the decoder has them, top row first: before this frame and this one.
    std::vector<std::uint8_t> m_previous;
    std::vector<std::uint8_t> m_current;
    std::vector<Vector> m_previousVectors;
    std::vector<Vector> m_vectors;
    Vector m_commonVector;
    std::vector<std::uint32_t> m_vectorCounts;  // per offset; all zero between frames
    std::vector<std::uint8_t> m_info;
    std::vector<RowBand> m_rowBands;

    // WindowBytes of the stream so far, then this frame's payload: a band's dictionary is the
    // bytes before it, whichever frame they came in.
    std::vector<std::uint8_t> m_stream;
    std::size_t m_historyBytes = 0;  // of the stream before this frame, at most WindowBytes
    std::size_t m_payloadBytes = 0;
    int m_deflateBandCount = 0;
    std::vector<DeflateBand> m_deflateBands;
};

}  // namespace zentrel::compressor

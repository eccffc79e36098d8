#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

extern "C" {
#include <libavutil/pixfmt.h>
}

struct SwsContext;

namespace zentrel::compressor {

// A pixel-format conversion of whole frames split into horizontal bands, each converted by its
// own swscale context on its own thread. A single swscale call runs on one core and costs more
// than the encoder itself for full-HD screens; bands keep the conversion from being the
// bottleneck. Bands start on rows that chroma subsampling allows, so the result is the same
// as converting the frame at once. Created, used and closed by one thread (the recorder's UI
// thread); the worker threads live from open to close and allocate nothing per frame.
class BandedScaler {
public:
    BandedScaler() = default;
    ~BandedScaler();
    BandedScaler(const BandedScaler&) = delete;
    BandedScaler& operator=(const BandedScaler&) = delete;

    // colourSpace: for YUV targets, the BT.601 matrix with the full (JPEG) or limited range.
    enum class YuvRange { Limited = 1, Full };
    bool open(int width, int height, AVPixelFormat source, AVPixelFormat target, YuvRange range);
    void close();
    bool isOpen() const { return !m_bands.empty(); }

    // Converts one frame; strides may be negative (bottom-up source rows).
    bool scale(const std::uint8_t* const source[4], const int sourceStrides[4],
               std::uint8_t* const target[4], const int targetStrides[4]);

private:
    struct Band {
        SwsContext* context = nullptr;
        int firstRow = 0;
        int rowCount = 0;
        bool ok = true;
    };
    void convertBand(Band& band);
    void workerLoop(std::size_t bandIndex);

    std::vector<Band> m_bands;
    std::vector<std::thread> m_workers;
    AVPixelFormat m_source = AV_PIX_FMT_NONE;
    AVPixelFormat m_target = AV_PIX_FMT_NONE;

    // The frame being converted; written by the caller before it bumps the generation.
    const std::uint8_t* m_sourcePlanes[4] = {};
    int m_sourceStrides[4] = {};
    std::uint8_t* m_targetPlanes[4] = {};
    int m_targetStrides[4] = {};

    std::mutex m_mutex;
    std::condition_variable m_start;
    std::condition_variable m_done;
    std::uint64_t m_generation = 0;  // guarded by m_mutex
    std::size_t m_pending = 0;       // guarded by m_mutex
    bool m_stopping = false;         // guarded by m_mutex
};

}  // namespace zentrel::compressor

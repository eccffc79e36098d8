#include "compressor/BandedScaler.h"

#include <algorithm>

extern "C" {
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace zentrel::compressor {

namespace {

// Rows per band at least; below this the hand-over costs more than it saves.
constexpr int MinimumBandRows = 64;
constexpr int MaximumBands = 16;

// How many rows plane p of the format covers per image row step: chroma planes of subsampled
// formats hold one row per 2^log2_chroma_h image rows; a palette plane is not rows at all.
bool isPalettePlane(const AVPixFmtDescriptor& descriptor, int plane) {
    return (descriptor.flags & AV_PIX_FMT_FLAG_PAL) != 0 && plane == 1;
}

int rowShift(const AVPixFmtDescriptor& descriptor, int plane) {
    return (plane == 1 || plane == 2) ? descriptor.log2_chroma_h : 0;
}

}  // namespace

BandedScaler::~BandedScaler() {
    close();
}

bool BandedScaler::open(int width, int height, AVPixelFormat source, AVPixelFormat target,
                        YuvRange range) {
    close();
    const AVPixFmtDescriptor* sourceDescriptor = av_pix_fmt_desc_get(source);
    const AVPixFmtDescriptor* targetDescriptor = av_pix_fmt_desc_get(target);
    if (sourceDescriptor == nullptr || targetDescriptor == nullptr || width <= 0 || height <= 0) {
        return false;
    }
    m_source = source;
    m_target = target;
    const int rowStep =
        1 << std::max(sourceDescriptor->log2_chroma_h, targetDescriptor->log2_chroma_h);
    const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    const int bandCount = std::clamp(std::min(cores, height / MinimumBandRows), 1, MaximumBands);
    const int rowsPerBand = (height / bandCount + rowStep - 1) / rowStep * rowStep;

    const bool yuvTarget = (targetDescriptor->flags & AV_PIX_FMT_FLAG_RGB) == 0 &&
                           targetDescriptor->nb_components >= 3;
    for (int first = 0; first < height; first += rowsPerBand) {
        Band band;
        band.firstRow = first;
        band.rowCount = std::min(rowsPerBand, height - first);
        band.context = sws_getContext(width, band.rowCount, source, width, band.rowCount, target,
                                      SWS_POINT, nullptr, nullptr, nullptr);
        if (band.context == nullptr) {
            m_bands.push_back(band);
            close();
            return false;
        }
        if (yuvTarget) {
            // Screen content is full-range RGB; the decoders assume BT.601 for these streams.
            const int* coefficients = sws_getCoefficients(SWS_CS_ITU601);
            sws_setColorspaceDetails(band.context, coefficients, 1, coefficients,
                                     range == YuvRange::Full ? 1 : 0, 0, 1 << 16, 1 << 16);
        }
        m_bands.push_back(band);
    }
    m_generation = 0;
    m_stopping = false;
    for (std::size_t i = 1; i < m_bands.size(); ++i) {
        m_workers.emplace_back([this, i] { workerLoop(i); });
    }
    return true;
}

void BandedScaler::close() {
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_start.notify_all();
    for (auto& worker : m_workers) worker.join();
    m_workers.clear();
    for (auto& band : m_bands) sws_freeContext(band.context);
    m_bands.clear();
}

void BandedScaler::convertBand(Band& band) {
    const AVPixFmtDescriptor* sourceDescriptor = av_pix_fmt_desc_get(m_source);
    const AVPixFmtDescriptor* targetDescriptor = av_pix_fmt_desc_get(m_target);
    const std::uint8_t* source[4] = {};
    std::uint8_t* target[4] = {};
    for (int p = 0; p < 4; ++p) {
        if (m_sourcePlanes[p] != nullptr) {
            source[p] =
                isPalettePlane(*sourceDescriptor, p)
                    ? m_sourcePlanes[p]
                    : m_sourcePlanes[p] + static_cast<std::ptrdiff_t>(
                                              band.firstRow >> rowShift(*sourceDescriptor, p)) *
                                              m_sourceStrides[p];
        }
        if (m_targetPlanes[p] != nullptr) {
            target[p] =
                isPalettePlane(*targetDescriptor, p)
                    ? m_targetPlanes[p]
                    : m_targetPlanes[p] + static_cast<std::ptrdiff_t>(
                                              band.firstRow >> rowShift(*targetDescriptor, p)) *
                                              m_targetStrides[p];
        }
    }
    band.ok = sws_scale(band.context, source, m_sourceStrides, 0, band.rowCount, target,
                        m_targetStrides) == band.rowCount;
}

void BandedScaler::workerLoop(std::size_t bandIndex) {
    std::uint64_t seen = 0;
    for (;;) {
        {
            std::unique_lock lock(m_mutex);
            m_start.wait(lock, [&] { return m_stopping || m_generation != seen; });
            if (m_stopping) return;
            seen = m_generation;
        }
        convertBand(m_bands[bandIndex]);
        {
            std::lock_guard lock(m_mutex);
            --m_pending;
        }
        m_done.notify_one();
    }
}

bool BandedScaler::scale(const std::uint8_t* const source[4], const int sourceStrides[4],
                         std::uint8_t* const target[4], const int targetStrides[4]) {
    if (m_bands.empty()) return false;
    for (int p = 0; p < 4; ++p) {
        m_sourcePlanes[p] = source[p];
        m_sourceStrides[p] = sourceStrides[p];
        m_targetPlanes[p] = target[p];
        m_targetStrides[p] = targetStrides[p];
    }
    {
        std::lock_guard lock(m_mutex);
        m_pending = m_bands.size() - 1;
        ++m_generation;
    }
    m_start.notify_all();
    convertBand(m_bands[0]);
    {
        std::unique_lock lock(m_mutex);
        m_done.wait(lock, [&] { return m_pending == 0; });
    }
    return std::all_of(m_bands.begin(), m_bands.end(), [](const Band& b) { return b.ok; });
}

}  // namespace zentrel::compressor

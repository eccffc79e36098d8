#pragma once

#include "compressor/VideoCompressorService.h"
#include "engine/VideoCompressorService.h"

namespace zentrel::engine {

// The program's compressor service as the recorder uses it: open by FourCC, one sequence per
// recording. UI thread only.
class CompressorServiceAdapter : public VideoCompressorService {
public:
    explicit CompressorServiceAdapter(compressor::VideoCompressorService& service)
        : m_service(service) {}

    std::unique_ptr<VideoCompressor> open(uint32_t fourcc, CompressorOpenMode mode) override;

private:
    compressor::VideoCompressorService& m_service;
};

}  // namespace zentrel::engine

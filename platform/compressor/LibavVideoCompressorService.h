#pragma once

#include <memory>

#include "compressor/CompressorSettingsStore.h"
#include "compressor/VideoCompressorService.h"

namespace zentrel::compressor {

// The compressors of this machine: the libavcodec encoders of the codec table that this build
// of libavcodec has, and our own RLE8 encoder. Configurations live in the given store.
// Created and used on the user-interface thread.
class LibavVideoCompressorService : public VideoCompressorService {
public:
    explicit LibavVideoCompressorService(std::shared_ptr<CompressorSettingsStore> store);

    std::vector<CompressorInfo> enumerate(FourCC type) const override;
    std::unique_ptr<VideoCompressor> open(FourCC type, FourCC handler,
                                          CompressorOpenMode mode) override;

private:
    std::shared_ptr<CompressorSettingsStore> m_store;
};

}  // namespace zentrel::compressor

#pragma once

#include <functional>

#include "compressor/VideoCompressorService.h"
#include "ui/CompressorCatalog.h"
#include "ui/DialogResources.h"

namespace zentrel {

// The compressor list over the program's compressor service. The screen's depth decides the
// frame format each compressor is asked about. UI thread.
class ServiceCompressorCatalog : public CompressorCatalog {
public:
    using MessageSink = std::function<void(const QString&)>;

    // `bitsPerPixel`: the depth of the captured frames (32 on a 24-bit screen).
    ServiceCompressorCatalog(compressor::VideoCompressorService& service,
                             DialogResources& resources, int32_t bitsPerPixel);

    void setMessageSink(MessageSink sink) { m_tell = std::move(sink); }

    std::vector<Entry> compressorsFor(int32_t width, int32_t height) override;
    bool hasConfiguration(uint32_t code) override;
    void configure(uint32_t code, QWidget* owner) override;

    // The depth of the screen's frames: 32 for 24-bit screens, else the depth.
    static int32_t screenBitsPerPixel();

private:
    compressor::VideoCompressorService& m_service;
    DialogResources& m_resources;
    int32_t m_bitsPerPixel;
    MessageSink m_tell;
};

}  // namespace zentrel

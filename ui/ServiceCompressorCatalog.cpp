/*
 * Answers which compressors can take frames of a given size, and opens the settings dialog of one
 * of them. Each question goes to the service afresh: a compressor is opened in query mode, asked,
 * and released when the local handle goes out of scope, so nothing is cached between calls. The
 * frame depth given at construction decides the format the compressors are tested with.
 */
#include "ui/ServiceCompressorCatalog.h"

#include <QGuiApplication>
#include <QScreen>
#include <algorithm>

#include "outside/ResourceFormat.h"
#include "outside/ResourceIds.h"
#include "ui/CompressorConfigDialog.h"

namespace zentrel {

ServiceCompressorCatalog::ServiceCompressorCatalog(compressor::VideoCompressorService& service,
                                                   DialogResources& resources, int32_t bitsPerPixel)
    : m_service(service), m_resources(resources), m_bitsPerPixel(bitsPerPixel) {}

int32_t ServiceCompressorCatalog::screenBitsPerPixel() {
    QScreen* screen = QGuiApplication::primaryScreen();
    const int depth = screen ? screen->depth() : 24;
    // Depths above 16 all become 32, so 24 and 30 both give 32 while 16 stays 16. Without a
    // primary screen the assumed 24 also ends as 32.
    return depth > 16 ? 32 : depth;
}

std::vector<CompressorCatalog::Entry> ServiceCompressorCatalog::compressorsFor(int32_t width,
                                                                               int32_t height) {
    using namespace compressor;
    std::vector<Entry> entries;
    const BitmapInfo input = BitmapInfo::uncompressed(width, height, m_bitsPerPixel);
    // Frames of a 32-bit screen go to a compressor that takes 24 bits only as 24-bit frames.
    const BitmapInfo narrower = BitmapInfo::uncompressed(width, height, 24);
    for (const CompressorInfo& info : m_service.enumerate(FourCCVideoCompressor)) {
        auto compressor =
            m_service.open(FourCCVideoCompressor, info.handler, CompressorOpenMode::Query);
        if (!compressor) continue;
        const bool accepts = compressor->acceptsInput(input) ||
                             (m_bitsPerPixel == 32 && compressor->acceptsInput(narrower));
        if (!accepts) continue;
        // The first entry with a given handler code wins: a later one with the same code is
        // dropped, description included, and the list keeps the service's order.
        const bool known = std::any_of(entries.begin(), entries.end(),
                                       [&](const Entry& e) { return e.code == info.handler; });
        if (!known) entries.push_back(Entry{info.handler, info.description});
    }
    return entries;
}

bool ServiceCompressorCatalog::hasConfiguration(uint32_t code) {
    using namespace compressor;
    auto compressor = m_service.open(FourCCVideoCompressor, code, CompressorOpenMode::Query);
    // The configurable flag is not enough: with an empty option list the answer is still false.
    return compressor && compressor->info().configurable && !compressor->options().empty();
}

void ServiceCompressorCatalog::configure(uint32_t code, QWidget* owner) {
    using namespace compressor;
    auto compressor = m_service.open(FourCCVideoCompressor, code, CompressorOpenMode::Query);
    if (!compressor) return;
    const QString title = QString::fromStdString(
        formatResource(m_resources.string(StringId::ConfigureTitle).toStdString(),
                       {compressor->info().description}));
    // Declared after the compressor it refers to, the dialog is destroyed before it.
    CompressorConfigDialog dialog(*compressor, title, owner);
    dialog.setMessageSink([this](const std::string& option, const std::string& value) {
        if (!m_tell) return;
        const std::string format = m_resources.string(StringId::OptionRefused).toStdString();
        m_tell(QString::fromStdString(formatResource(format, {option, value})));
    });
    dialog.exec();
}

}  // namespace zentrel

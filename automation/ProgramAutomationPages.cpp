#include "automation/ProgramAutomationPages.h"

#include <algorithm>

#include "media/FourCC.h"
#include "outside/ResourceIds.h"
#include "session/ProgramSession.h"

namespace zentrel {

void ProgramAutomationPages::refresh(OptionPage) {}

bool ProgramAutomationPages::configureCompressor(int32_t) {
    return false;
}

void ProgramAutomationPages::fillList() {
    DialogResources& resources = m_session.resources();
    m_list.push_back({0, resources.string(StringId::AutomaticCompressor).toStdString()});
    engine::RecorderPlatform* platform = m_session.platform();
    if (compressor::VideoCompressorService* service =
            platform ? platform->compressors() : nullptr) {
        for (const compressor::CompressorInfo& info : service->enumerate(FourCCVideoCompressor)) {
            const bool listed = std::any_of(m_list.begin(), m_list.end(), [&](const auto& entry) {
                return entry.code == info.handler;
            });
            if (!listed) m_list.push_back({info.handler, info.description});
        }
    }
    m_list.push_back({FourCCDib, resources.string(StringId::UncompressedFrames).toStdString()});
}

std::optional<CompressorListEntry> ProgramAutomationPages::compressorEntry(int32_t index) {
    if (m_list.empty()) fillList();
    if (index < 0 || static_cast<size_t>(index) >= m_list.size()) return std::nullopt;
    return m_list[static_cast<size_t>(index)];
}

}  // namespace zentrel

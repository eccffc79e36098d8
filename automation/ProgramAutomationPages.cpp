/*
 * Answers automation's requests about the option pages through the main dialog. Compressor lookups
 * use the AVI page's own list when it has entries; otherwise they use m_list, which fillList
 * builds at the first need.
 */
#include "automation/ProgramAutomationPages.h"

#include <algorithm>

#include "media/FourCC.h"
#include "outside/ResourceIds.h"
#include "session/ProgramSession.h"
#include "ui/CMyPropertyPage3.h"

namespace zentrel {

void ProgramAutomationPages::refresh(OptionPage page) {
    m_session.dialog().refreshPage(page);
}

bool ProgramAutomationPages::configureCompressor(int32_t) {
    // The compressor's dialog is owned by the main window, which keeps it in front of the
    // program's own windows; the caller's window is not one of ours.
    CMyPropertyPage3* page = m_session.dialog().aviFilePage();
    if (!page || !page->configurable()) return false;
    page->OnConfigure();
    return true;
}

// Appends, so it must run only while m_list is empty. It always adds at least two entries, so
// compressorEntry fills the list once.
void ProgramAutomationPages::fillList() {
    DialogResources& resources = m_session.resources();
    m_list.push_back({0, resources.string(StringId::AutomaticCompressor).toStdString()});
    engine::RecorderPlatform* platform = m_session.platform();
    if (compressor::VideoCompressorService* service =
            platform ? platform->compressors() : nullptr) {
        for (const compressor::CompressorInfo& info : service->enumerate(FourCCVideoCompressor)) {
            // The first entry with a code wins, and the automatic choice's 0 counts as taken.
            // FourCCDib is left out because it is added last; with no service, the list is
            // automatic at 0 and uncompressed at 1.
            const bool listed = std::any_of(m_list.begin(), m_list.end(), [&](const auto& entry) {
                return entry.code == info.handler;
            });
            if (!listed && info.handler != FourCCDib)
                m_list.push_back({info.handler, info.description});
        }
    }
    m_list.push_back({FourCCDib, resources.string(StringId::UncompressedFrames).toStdString()});
}

std::optional<CompressorListEntry> ProgramAutomationPages::compressorEntry(int32_t index) {
    if (index < 0) return std::nullopt;
    if (CMyPropertyPage3* page = m_session.dialog().aviFilePage()) {
        const std::vector<CompressorCatalog::Entry> entries = page->compressorEntries();
        if (!entries.empty()) {
            // An index past the page's list ends here and does not try m_list: with five entries,
            // 4 is the last valid index.
            if (static_cast<size_t>(index) >= entries.size()) return std::nullopt;
            const CompressorCatalog::Entry& entry = entries[static_cast<size_t>(index)];
            return CompressorListEntry{entry.code, entry.description};
        }
    }
    if (m_list.empty()) fillList();
    if (static_cast<size_t>(index) >= m_list.size()) return std::nullopt;
    return m_list[static_cast<size_t>(index)];
}

}  // namespace zentrel

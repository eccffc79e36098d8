#pragma once

#include <vector>

#include "automation/AutomationPages.h"

namespace zentrel {

class ProgramSession;

// The option pages' part of automation while the main dialog's pages do not take it on
// themselves: the compressor list is made as the AVI_File_Options page makes it (the automatic
// choice, the installed compressors in the service's order, uncompressed), a refresh has no
// controls to re-read, and Configure is never enabled. UI thread.
class ProgramAutomationPages : public AutomationPages {
public:
    explicit ProgramAutomationPages(ProgramSession& session) : m_session(session) {}

    void refresh(OptionPage page) override;
    std::optional<CompressorListEntry> compressorEntry(int32_t index) override;
    bool configureCompressor(int32_t parentWindow) override;

private:
    void fillList();

    ProgramSession& m_session;
    // Filled at the first look, like the page's list, and kept.
    std::vector<CompressorListEntry> m_list;
};

}  // namespace zentrel

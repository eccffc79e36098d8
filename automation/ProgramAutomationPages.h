#pragma once

#include <vector>

#include "automation/AutomationPages.h"

namespace zentrel {

class ProgramSession;

// The option pages' part of automation, answered by the main dialog's pages: a setter's page
// re-reads its controls, the compressor list is the AVI_File_Options page's own (the automatic
// choice, the compressors that take the capture format in the service's order, uncompressed),
// and ConfigureCompressor is the page's Configure button. Where the page could not be made,
// the list is made as the page would make it and nothing can be configured. UI thread.
class ProgramAutomationPages : public AutomationPages {
public:
    explicit ProgramAutomationPages(ProgramSession& session) : m_session(session) {}

    void refresh(OptionPage page) override;
    std::optional<CompressorListEntry> compressorEntry(int32_t index) override;
    bool configureCompressor(int32_t parentWindow) override;

private:
    void fillList();

    ProgramSession& m_session;
    // Without the page: filled at the first look, like the page's list, and kept.
    std::vector<CompressorListEntry> m_list;
};

}  // namespace zentrel

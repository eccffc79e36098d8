#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/OptionPage.h"

namespace zentrel {

// One entry of the AVI_File_Options page's compressor list: the code that `Compressor` takes
// (0 for the recorder's own choice) and the text the list shows.
struct CompressorListEntry {
    uint32_t code = 0;
    std::string text;
};

// What automation asks of the option pages. The pages implement it; until they exist the
// program's stand-in lists the compressors itself and refreshes nothing. UI thread.
class AutomationPages {
public:
    virtual ~AutomationPages() = default;

    // The page re-reads the settings into its controls.
    virtual void refresh(OptionPage page) = 0;
    // Entry `index` of the compressor list; nothing past its end.
    virtual std::optional<CompressorListEntry> compressorEntry(int32_t index) = 0;
    // Runs the page's Configure command with the given window as the owner of the
    // compressor's dialog and returns once it has closed; false when Configure is disabled.
    virtual bool configureCompressor(int32_t parentWindow) = 0;
};

}  // namespace zentrel

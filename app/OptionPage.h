#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace zentrel {

// The option pages of the main dialog's tabs. The settings tables name the page that shows a
// setting and the page an automation setter refreshes.
enum class OptionPage : int8_t {
    None = 0,  // shown on no page
    ScreenArea,
    HotKeys,
    AviFile,
    Sound,
    Other,
};

struct OptionPageInfo {
    OptionPage page;
    std::string_view name;  // the page's name, also its help topic
    int32_t tabIndex;       // position among the tabs; `HiddenTabs` and "-t" count the same way
    int32_t templateId;     // dialog template of the resource library
    int32_t tabTextId;      // resource string of the tab's text
};

// The five pages in tab order.
std::span<const OptionPageInfo> optionPages();
// The page's description; null for OptionPage::None.
const OptionPageInfo* findOptionPage(OptionPage page);
// The page of that name ("Screen_Area"), compared without regard to case; null when none.
const OptionPageInfo* findOptionPage(std::string_view name);

}  // namespace zentrel

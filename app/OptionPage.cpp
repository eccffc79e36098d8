/*
 * Holds one constant table that ties each option page to its name, tab position, dialog template
 * and tab text, and answers lookups by scanning it. The table has static storage, so the span and
 * pointers handed out stay valid for the whole run.
 */
#include "app/OptionPage.h"

#include <array>

#include "app/SameName.h"
#include "outside/ResourceIds.h"

namespace zentrel {

namespace {

// Rows stand in tab order: tabIndex equals the row's position and is one less than the enum value,
// since None takes 0.
constexpr std::array<OptionPageInfo, 5> Pages{{
    {OptionPage::ScreenArea, "Screen_Area", 0, DialogId::ScreenAreaPage, StringId::ScreenAreaTab},
    {OptionPage::HotKeys, "Hot_Keys", 1, DialogId::HotKeysPage, StringId::HotKeysTab},
    {OptionPage::AviFile, "AVI_File_Options", 2, DialogId::AviFilePage, StringId::AviFileTab},
    {OptionPage::Sound, "Sound_Parameters", 3, DialogId::SoundPage, StringId::SoundTab},
    {OptionPage::Other, "Other_Options", 4, DialogId::OtherPage, StringId::OtherTab},
}};

}  // namespace

std::span<const OptionPageInfo> optionPages() {
    return Pages;
}

const OptionPageInfo* findOptionPage(OptionPage page) {
    for (const auto& info : Pages) {
        if (info.page == page) return &info;
    }
    return nullptr;
}

const OptionPageInfo* findOptionPage(std::string_view name) {
    for (const auto& info : Pages) {
        if (sameName(info.name, name)) return &info;
    }
    return nullptr;
}

}  // namespace zentrel

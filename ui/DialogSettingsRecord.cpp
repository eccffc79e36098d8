/*
 * Writes the window position into the settings record and turns its hidden-tab numbers into flags,
 * where any nonzero value means hidden.
 */
#include "ui/DialogSettingsRecord.h"

namespace zentrel {

void DialogSettingsRecord::storeWindowPosition(int32_t x, int32_t y) {
    m_settings.WinX = x;
    m_settings.WinY = y;
}

std::array<bool, 10> DialogSettingsRecord::hiddenTabs() {
    std::array<bool, 10> hidden{};
    for (size_t i = 0; i < hidden.size(); ++i) hidden[i] = m_settings.HiddenTabs[i] != 0;
    return hidden;
}

}  // namespace zentrel

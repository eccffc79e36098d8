/*
 * Translates modifier bits between the stored layout and the entry field's. Each bit is mapped by
 * itself because Alt and Shift trade values: stored Alt+Ctrl is 3, in the field it is 6.
 */
#include "hotkeys/HotKeyModifiers.h"

namespace zentrel::hotkeys {

uint32_t toControlModifiers(uint32_t storedModifiers) {
    uint32_t out = 0;
    if (storedModifiers & mod::Alt) out |= controlmod::Alt;
    if (storedModifiers & mod::Ctrl) out |= controlmod::Ctrl;
    if (storedModifiers & mod::Shift) out |= controlmod::Shift;
    return out;
}

uint32_t toStoredModifiers(uint32_t controlModifiers) {
    uint32_t out = 0;
    if (controlModifiers & controlmod::Alt) out |= mod::Alt;
    if (controlModifiers & controlmod::Ctrl) out |= mod::Ctrl;
    if (controlModifiers & controlmod::Shift) out |= mod::Shift;
    return out;
}

// Unknown bits go first, so a lone 8 counts as no modifier and becomes 3, as Shift (1) does;
// Alt+Shift (5) stays 5.
uint32_t applyEntryRules(uint32_t controlModifiers) {
    const uint32_t known =
        controlModifiers & (controlmod::Shift | controlmod::Ctrl | controlmod::Alt);
    if (known == 0 || known == controlmod::Shift) return controlmod::Ctrl | controlmod::Shift;
    return known;
}

}  // namespace zentrel::hotkeys

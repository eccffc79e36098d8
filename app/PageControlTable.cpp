/*
 * Ties the controls of the option pages to the settings they edit, in a table built at compile
 * time. Small constexpr helpers make the rows and fill the fields a kind does not use, and the
 * lookups scan the table from the top. Callers get views or pointers into this static data and
 * never own it. Control ids repeat between pages, so an id identifies a control only together with
 * its page.
 */
#include "app/PageControlTable.h"

#include <array>

#include "app/SameName.h"
#include "app/SettingValues.h"

namespace zentrel {

namespace {

using K = ControlKind;
constexpr auto Area = OptionPage::ScreenArea;
constexpr auto Keys = OptionPage::HotKeys;
constexpr auto Avi = OptionPage::AviFile;
constexpr auto Sound = OptionPage::Sound;
constexpr auto Other = OptionPage::Other;

// For kinds that need neither a stored value nor a fallback; both get neutral contents.
constexpr PageControl bound(OptionPage page, int32_t id, ControlKind kind,
                            std::string_view setting) {
    return {page, id, kind, setting, 0, false};
}
// Buttons with the same page and setting form one group. Mark one button per group as fallback:
// checkedRadio keeps the last one it meets.
constexpr PageControl radio(OptionPage page, int32_t id, std::string_view setting, int32_t value,
                            bool fallback = false) {
    return {page, id, K::RadioButton, setting, value, fallback};
}
// Several boxes share one setting, each with its own bit. With masks 4, 2 and 1, a "Pan Modifiers"
// value of 5 has the bits of controls 1012 and 1014 set.
constexpr PageControl bit(OptionPage page, int32_t id, std::string_view setting, int32_t mask) {
    return {page, id, K::BitCheckBox, setting, mask, false};
}

// The WndHide buttons carry the value they choose as their id.
constexpr PageControl wndHide(WndHideMode value) {
    // The comparison makes Minimize the group's only fallback.
    return radio(Area, toInt(value), "WndHide", toInt(value), value == WndHideMode::Minimize);
}

// A setting may appear on more than one page: RecSound has a check box on both the AviFile and the
// Sound page. The array's size follows from the rows.
constexpr std::array Controls{
    bound(Area, 1023, K::IntegerEdit, "StartX"),
    bound(Area, 1024, K::IntegerEdit, "StartY"),
    bound(Area, 1025, K::IntegerEdit, "Width"),
    bound(Area, 1026, K::IntegerEdit, "Height"),
    wndHide(WndHideMode::Leave),
    wndHide(WndHideMode::Minimize),
    wndHide(WndHideMode::Hide),
    wndHide(WndHideMode::HideShowPaused),
    bound(Area, 1076, K::CheckBox, "ShowRect"),
    bound(Area, 1077, K::CheckBox, "BlinkRect"),
    bound(Area, 1111, K::CheckBox, "UseLayeredCapture"),

    bound(Keys, 1015, K::HotKeyButton, "Start Desc"),
    bound(Keys, 1016, K::HotKeyButton, "Pause Desc"),
    bound(Keys, 1019, K::HotKeyButton, "SingleShot Desc"),
    bound(Keys, 1017, K::HotKeyButton, "LockPan Desc"),
    bit(Keys, 1012, "Pan Modifiers", 4),
    bit(Keys, 1013, "Pan Modifiers", 2),
    bit(Keys, 1014, "Pan Modifiers", 1),
    bound(Keys, 1018, K::CheckBox, "Pan Locked"),

    bound(Avi, 1020, K::TextEdit, "AVIFileName"),
    bound(Avi, 1022, K::CheckBox, "IncFilename"),
    bound(Avi, 1021, K::DecimalEdit, "FPS"),
    bound(Avi, 1023, K::DecimalEdit, "FPSPlay"),
    bound(Avi, 1024, K::CheckBox, "RecSound"),
    bound(Avi, 1058, K::CompressorList, "Compressor"),
    bound(Avi, 1025, K::IntegerEdit, "KeyFrames"),
    bound(Avi, 1026, K::IntegerEdit, "Compress"),
    bound(Avi, 1033, K::IntegerEdit, "CursFrame"),

    radio(Sound, 1069, "SoundSampSize", 8),
    radio(Sound, 1070, "SoundSampSize", 16, true),
    radio(Sound, 1074, "SoundSampRate", SoundSampleRatesHz[0]),
    radio(Sound, 1071, "SoundSampRate", SoundSampleRatesHz[1]),
    radio(Sound, 1072, "SoundSampRate", SoundSampleRatesHz[2]),
    radio(Sound, 1073, "SoundSampRate", SoundSampleRatesHz[3], true),
    bound(Sound, 1024, K::CheckBox, "RecSound"),

    bound(Other, 1091, K::CheckBox, "RecordCursor"),
    bound(Other, 1093, K::CheckBox, "AddStarburst"),
    bound(Other, 1037, K::IntegerEdit, "StarSize"),
    bound(Other, 1097, K::Slider, "ClickVolume"),
    bound(Other, 1094, K::ColourButton, "LClickColor"),
    bound(Other, 1095, K::ColourButton, "RClickColor"),
};

}  // namespace

std::span<const PageControl> pageControls() {
    return Controls;
}

// Both parts of the key are needed: id 1024 is StartY on ScreenArea but RecSound on AviFile.
const PageControl* findPageControl(OptionPage page, int32_t controlId) {
    for (const auto& control : Controls) {
        if (control.page == page && control.controlId == controlId) return &control;
    }
    return nullptr;
}

// For SoundSampSize, 8 returns button 1069 at once, while 12 matches no button and ends with the
// fallback, 1070.
const PageControl* checkedRadio(OptionPage page, std::string_view setting, int32_t value) {
    const PageControl* fallback = nullptr;
    for (const auto& control : Controls) {
        // The kind test matters because other kinds use the value field differently, as a bit mask
        // or a plain 0.
        if (control.page != page || control.kind != ControlKind::RadioButton ||
            !sameName(control.setting, setting)) {
            continue;
        }
        if (control.value == value) return &control;
        // Only remembered here, as an exact match may still follow: Minimize stands before Hide in
        // the table.
        if (control.fallback) fallback = &control;
    }
    return fallback;
}

}  // namespace zentrel

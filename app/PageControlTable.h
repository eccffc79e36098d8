#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "app/OptionPage.h"

namespace zentrel {

// How a control of an option page shows and edits its setting.
enum class ControlKind : int8_t {
    IntegerEdit = 1,  // integer field; the setting's limits are the accepted range
    DecimalEdit,      // number field (the frame rates)
    TextEdit,         // text field
    CheckBox,         // the setting's 0 or 1
    RadioButton,      // one of a group: checked when the setting holds `value`
    BitCheckBox,      // one bit (`value`) of a bit set
    Slider,           // 0 to 100
    ColourButton,     // shows the colour and opens the colour dialog
    HotKeyButton,     // shows a hot key's description and edits that hot key
    CompressorList,   // drop-down list whose entries carry a four-character code
};

// One control of an option page bound to a setting, named by its stored name.
struct PageControl {
    OptionPage page;
    int32_t controlId;
    ControlKind kind;
    std::string_view setting;
    int32_t value;  // RadioButton: the value it stores; BitCheckBox: its bit; 0 otherwise
    // RadioButton: checked when the setting holds none of its group's values.
    bool fallback;
};

// Every bound control of every page, in the page's field order.
std::span<const PageControl> pageControls();
// The control of that id on that page; null when the page has none bound.
const PageControl* findPageControl(OptionPage page, int32_t controlId);
// The radio button of `setting`'s group on `page` to check for `value`: the one storing that
// value, else the group's fallback (WndHide 1048, 16 bits, 44100 Hz); null without a group.
const PageControl* checkedRadio(OptionPage page, std::string_view setting, int32_t value);

}  // namespace zentrel

/*
 * Describes each setting once, with its name, kind, key, field, default, limits and stored
 * positions, and gives typed access to the fields through those descriptions. Loading, saving and
 * resetting walk this table instead of naming fields, so a new setting needs a field in the record
 * and a row here. The read and write functions go by the type of field the row points to, not by
 * its kind, and a mismatch reads as zero or empty and writes nothing. The table is constant, so
 * pointers to its rows stay valid for the whole run.
 */
#include "app/SettingsTable.h"

#include <algorithm>
#include <array>
#include <climits>

#include "app/SameName.h"

namespace zentrel {

namespace {

using S = RecordingSettings;
using K = SettingKind;
constexpr int32_t NoMin = 1, NoMax = 0;  // an empty range: no limits
// Any path the system can open: PATH_MAX counts the terminating zero.
constexpr uint32_t MaxPathLength = PATH_MAX - 1;

// Serves the FourCC and Colour kinds as well, since both are held as 32-bit numbers. The 0 after
// the limits is the text length, which has no use here.
constexpr SettingDescriptor integer(std::string_view name, SettingKind kind, SettingKey key,
                                    SettingField field, int32_t def, int32_t lo, int32_t hi,
                                    int8_t save, int8_t load) {
    return {name, kind, key, field, def, lo, hi, 0, save, load, false};
}
// A flag is an integer limited to 0 and 1.
constexpr SettingDescriptor flag(std::string_view name, SettingKey key, SettingField field,
                                 int32_t def, int8_t save, int8_t load) {
    return {name, K::Flag, key, field, def, 0, 1, 0, save, load, false};
}
// The default is taken as a double on purpose: applyDefault picks the writer by the default's
// type, and an integer 10 would go to writeInteger, which leaves a double field alone.
constexpr SettingDescriptor rate(std::string_view name, SettingField field, double def, int8_t save,
                                 int8_t load) {
    return {name, K::Rate, SettingKey::State, field, def, NoMin, NoMax, 0, save, load, false};
}
// With kept set, applyDefaults passes over the row; the constructor still gives it its default.
constexpr SettingDescriptor text(std::string_view name, SettingKey key, SettingField field,
                                 std::string_view def, uint32_t maxLength, int8_t save, int8_t load,
                                 bool kept = false) {
    return {name, K::Text, key, field, def, NoMin, NoMax, maxLength, save, load, kept};
}

constexpr auto State = SettingKey::State;
constexpr auto Keys = SettingKey::Keys;
// Rows under Nowhere are run-time only and carry -1 for both positions. A position of -1 also
// takes a row of another key out of one direction: SizeMult4 has -1 for saving and 27 for loading.
constexpr auto Nowhere = SettingKey::Nowhere;

// Save positions follow the stored layout that existing files have; loading
// reads SoundSampSize before SoundSampRate and SizeMult4 last, and never saves it.
constexpr std::array Table{
    integer("StartX", K::Integer, State, &S::StartX, 0, NoMin, NoMax, 1, 1),
    integer("StartY", K::Integer, State, &S::StartY, 0, NoMin, NoMax, 2, 2),
    integer("Width", K::Integer, State, &S::Width, 320, NoMin, NoMax, 3, 3),
    integer("Height", K::Integer, State, &S::Height, 240, NoMin, NoMax, 4, 4),
    flag("SizeMult4", State, &S::SizeMult4, 1, -1, 27),

    rate("FPS", &S::FPS, 10.0, 15, 15),
    rate("FPSPlay", &S::FPSPlay, 10.0, 16, 16),
    integer("Compressor", K::FourCC, State, &S::Compressor, 0, NoMin, NoMax, 0, 0),
    integer("Compress", K::Integer, State, &S::Compress, 75, 0, 100, 17, 17),
    integer("KeyFrames", K::Integer, State, &S::KeyFrames, 100, 0, 100, 18, 18),
    integer("CursFrame", K::Integer, State, &S::CursFrame, 1, 1, 100, 19, 19),

    text("AVIFileName", State, &S::AVIFileName, "clip.avi", MaxPathLength, 20, 20),
    flag("IncFilename", State, &S::IncFilename, 1, 8, 8),

    flag("RecSound", State, &S::RecSound, 0, 9, 9),
    integer("SoundSampRate", K::Integer, State, &S::SoundSampRate, 11025, NoMin, NoMax, 13, 14),
    integer("SoundSampSize", K::Integer, State, &S::SoundSampSize, 8, 8, 16, 14, 13),
    integer("ClickVolume", K::Integer, State, &S::ClickVolume, 0, 0, 100, 26, 26),

    integer("WinX", K::Integer, State, &S::WinX, -1000, NoMin, NoMax, 5, 5),
    integer("WinY", K::Integer, State, &S::WinY, -1000, NoMin, NoMax, 6, 6),
    integer("WndHide", K::Integer, State, &S::WndHide, toInt(WndHideMode::Minimize),
            toInt(WndHideMode::Leave), toInt(WndHideMode::HideShowPaused), 7, 7),

    flag("ShowRect", State, &S::ShowRect, 1, 10, 10),
    flag("BlinkRect", State, &S::BlinkRect, 0, 11, 11),
    flag("UseLayeredCapture", State, &S::UseLayeredCapture, 0, 12, 12),

    flag("RecordCursor", State, &S::RecordCursor, 1, 21, 21),
    flag("AddStarburst", State, &S::AddStarburst, 0, 22, 22),
    integer("StarSize", K::Integer, State, &S::StarSize, 6, 4, 32, 23, 23),
    integer("LClickColor", K::Colour, State, &S::LClickColor, 255, NoMin, NoMax, 24, 24),
    integer("RClickColor", K::Colour, State, &S::RClickColor, 16711680, NoMin, NoMax, 25, 25),

    flag("Pan Locked", Keys, &S::PanLocked, 0, 13, 13),
    integer("Pan Modifiers", K::Integer, Keys, &S::PanModifiers, 6, 0, 7, 12, 12),

    integer("Start Key", K::Integer, Keys, &S::StartKey, 0x71, 0, 255, 0, 0),
    integer("Start Mod", K::Integer, Keys, &S::StartMod, 0, 0, 15, 1, 1),
    text("Start Desc", Keys, &S::StartDesc, "F2", 59, 2, 2),
    integer("Pause Key", K::Integer, Keys, &S::PauseKey, 0x72, 0, 255, 3, 3),
    integer("Pause Mod", K::Integer, Keys, &S::PauseMod, 0, 0, 15, 4, 4),
    text("Pause Desc", Keys, &S::PauseDesc, "F3", 59, 5, 5),
    integer("SingleShot Key", K::Integer, Keys, &S::SingleShotKey, 0x73, 0, 255, 6, 6),
    integer("SingleShot Mod", K::Integer, Keys, &S::SingleShotMod, 0, 0, 15, 7, 7),
    text("SingleShot Desc", Keys, &S::SingleShotDesc, "F4", 59, 8, 8),
    integer("LockPan Key", K::Integer, Keys, &S::LockPanKey, 0x72, 0, 255, 9, 9),
    integer("LockPan Mod", K::Integer, Keys, &S::LockPanMod, 4, 0, 15, 10, 10),
    text("LockPan Desc", Keys, &S::LockPanDesc, "", 59, 11, 11, true),

    flag("RecordAtStart", Nowhere, &S::RecordAtStart, 0, -1, -1),
    flag("ExitAfterRecording", Nowhere, &S::ExitAfterRecording, 0, -1, -1),
    SettingDescriptor{"HiddenTabs", K::FlagList, Nowhere, &S::HiddenTabs, 0, 0, 1, 0, -1, -1,
                      false},
};

// Lists the rows of one key by the position that the member pointer selects, so one function
// serves saving and loading. SoundSampRate, for example, is 13th by save position but 14th by load
// position, after SoundSampSize.
std::vector<const SettingDescriptor*> ordered(SettingKey key, int8_t SettingDescriptor::*order) {
    std::vector<const SettingDescriptor*> list;
    for (const auto& setting : Table) {
        if (setting.key == key && setting.*order >= 0) list.push_back(&setting);
    }
    // Positions must be unique within a key and direction, because std::sort does not keep the
    // order of equal elements.
    std::sort(list.begin(), list.end(), [&](auto* a, auto* b) { return a->*order < b->*order; });
    return list;
}

}  // namespace

std::span<const SettingDescriptor> settingsTable() {
    return Table;
}

// Looks the name up as stored, without regard to case: "pan locked" finds its row, while
// "PanLocked" without the space gives null.
const SettingDescriptor* findSetting(std::string_view name) {
    for (const auto& setting : Table) {
        if (sameName(setting.name, name)) return &setting;
    }
    return nullptr;
}

std::vector<const SettingDescriptor*> saveOrder(SettingKey key) {
    return ordered(key, &SettingDescriptor::saveOrder);
}

std::vector<const SettingDescriptor*> loadOrder(SettingKey key) {
    return ordered(key, &SettingDescriptor::loadOrder);
}

// Reads any of the three 32-bit field types. An unsigned field such as Compressor keeps its bits
// in the cast, so a code with the top bit set comes out negative. Other fields, the flag list
// included, give 0; readFlagAt reads that list.
int32_t readInteger(const RecordingSettings& settings, const SettingDescriptor& setting) {
    if (auto* p = std::get_if<SharedInt32 S::*>(&setting.field)) return (settings.*(*p)).load();
    if (auto* p = std::get_if<int32_t S::*>(&setting.field)) return settings.*(*p);
    if (auto* p = std::get_if<uint32_t S::*>(&setting.field)) {
        return static_cast<int32_t>(settings.*(*p));
    }
    return 0;
}

// A flag list gets the value in every element, which is how the single default 0 of HiddenTabs
// clears all its tabs.
void writeInteger(RecordingSettings& settings, const SettingDescriptor& setting, int32_t value) {
    if (auto* p = std::get_if<FlagList S::*>(&setting.field)) {
        (settings.*(*p)).fill(value);
    } else if (auto* p = std::get_if<SharedInt32 S::*>(&setting.field)) {
        (settings.*(*p)).store(value);
    } else if (auto* p = std::get_if<int32_t S::*>(&setting.field)) {
        settings.*(*p) = value;
    } else if (auto* p = std::get_if<uint32_t S::*>(&setting.field)) {
        // Undoes the cast in readInteger, so a value read and written back keeps its bits.
        settings.*(*p) = static_cast<uint32_t>(value);
    }
}

double readRate(const RecordingSettings& settings, const SettingDescriptor& setting) {
    auto* p = std::get_if<double S::*>(&setting.field);
    return p ? settings.*(*p) : 0.0;
}

void writeRate(RecordingSettings& settings, const SettingDescriptor& setting, double value) {
    if (auto* p = std::get_if<double S::*>(&setting.field)) settings.*(*p) = value;
}

// Returns a reference into the record, so it follows later changes of the field and must not
// outlive the record. The static empty string gives a row without a text field something valid to
// refer to.
const std::string& readText(const RecordingSettings& settings, const SettingDescriptor& setting) {
    static const std::string none;
    auto* p = std::get_if<std::string S::*>(&setting.field);
    return p ? settings.*(*p) : none;
}

// Copies the characters into the field, so the view need not last beyond the call. The length is
// not checked against maxTextLength here; loadSetting does that through its buffer size.
void writeText(RecordingSettings& settings, const SettingDescriptor& setting,
               std::string_view value) {
    if (auto* p = std::get_if<std::string S::*>(&setting.field)) settings.*(*p) = value;
}

// An index past the end reads as 0, the same as a flag that is off.
int32_t readFlagAt(const RecordingSettings& settings, const SettingDescriptor& setting,
                   size_t index) {
    auto* p = std::get_if<FlagList S::*>(&setting.field);
    if (!p || index >= (settings.*(*p)).size()) return 0;
    return (settings.*(*p))[index];
}

void writeFlagAt(RecordingSettings& settings, const SettingDescriptor& setting, size_t index,
                 int32_t value) {
    auto* p = std::get_if<FlagList S::*>(&setting.field);
    // An index past the end is ignored, so callers need not check it first.
    if (p && index < (settings.*(*p)).size()) (settings.*(*p))[index] = value;
}

void applyDefault(RecordingSettings& settings, const SettingDescriptor& setting) {
    if (auto* v = std::get_if<int32_t>(&setting.defaultValue)) {
        writeInteger(settings, setting, *v);
    } else if (auto* v = std::get_if<double>(&setting.defaultValue)) {
        writeRate(settings, setting, *v);
    } else if (auto* v = std::get_if<std::string_view>(&setting.defaultValue)) {
        writeText(settings, setting, *v);
    }
}

}  // namespace zentrel

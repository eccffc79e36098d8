#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <variant>
#include <vector>

#include "app/RecordingSettings.h"

namespace zentrel {

// Where a setting is stored.
enum class SettingKey {
    Nowhere = 1,  // run-time only
    State,        // ...\<product>\State
    Keys,         // ...\<product>\Keys
};

// How a setting is stored and read back.
enum class SettingKind {
    Integer = 1,  // REG_DWORD, signed 32-bit
    Flag,         // REG_DWORD holding 0 or 1
    FourCC,       // REG_DWORD, first character in the lowest byte
    Colour,       // REG_DWORD colour reference
    Rate,         // REG_DWORD holding rate x 1000
    Text,         // REG_SZ
    FlagList,     // a row of flags, one per index; never stored
};

using FlagList = std::array<int32_t, HiddenTabCount>;
using SettingField = std::variant<SharedInt32 RecordingSettings::*, int32_t RecordingSettings::*,
                                  uint32_t RecordingSettings::*, double RecordingSettings::*,
                                  std::string RecordingSettings::*, FlagList RecordingSettings::*>;
using SettingDefault = std::variant<int32_t, double, std::string_view>;

struct SettingDescriptor {
    std::string_view name;  // stored value name, spaces included
    SettingKind kind;
    SettingKey key;
    SettingField field;
    SettingDefault defaultValue;
    // Range the option pages accept (inclusive); minValue > maxValue when there is none.
    int32_t minValue;
    int32_t maxValue;
    // Longest text a field holds, without its terminating zero; 0 for numbers.
    uint32_t maxTextLength;
    // Position within its key when saving and when loading; -1 when not done.
    int8_t saveOrder;
    int8_t loadOrder;
    // A reset leaves the field alone (LockPan Desc is filled at start-up).
    bool keptByReset;

    bool hasLimits() const { return minValue <= maxValue; }
};

// Every setting of the record, in the record's order.
std::span<const SettingDescriptor> settingsTable();
// The setting of that stored name (compared without regard to case), or null.
const SettingDescriptor* findSetting(std::string_view name);
// The settings of a key in the order they are saved, or loaded.
std::vector<const SettingDescriptor*> saveOrder(SettingKey key);
std::vector<const SettingDescriptor*> loadOrder(SettingKey key);

// Access through a descriptor, for the code that treats settings generically.
int32_t readInteger(const RecordingSettings& settings, const SettingDescriptor& setting);
// Writing a FlagList sets every flag to the value.
void writeInteger(RecordingSettings& settings, const SettingDescriptor& setting, int32_t value);
double readRate(const RecordingSettings& settings, const SettingDescriptor& setting);
void writeRate(RecordingSettings& settings, const SettingDescriptor& setting, double value);
const std::string& readText(const RecordingSettings& settings, const SettingDescriptor& setting);
void writeText(RecordingSettings& settings, const SettingDescriptor& setting,
               std::string_view value);
// One flag of a FlagList setting (0 for an index outside it); writing outside it does nothing.
int32_t readFlagAt(const RecordingSettings& settings, const SettingDescriptor& setting,
                   size_t index);
void writeFlagAt(RecordingSettings& settings, const SettingDescriptor& setting, size_t index,
                 int32_t value);
// Sets the field to its default (AVIFileName then holds the bare default name).
void applyDefault(RecordingSettings& settings, const SettingDescriptor& setting);

}  // namespace zentrel

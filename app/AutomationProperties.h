#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "app/OptionPage.h"
#include "app/RecordingSettings.h"
#include "engine/RecordingState.h"

namespace zentrel {

// The automation types of the properties.
enum class PropertyType : int8_t {
    Short = 1,  // 16-bit signed
    Long,       // 32-bit signed
    Double,
    Bool,
    String,
};

// When a property's setter takes effect.
enum class SetWhen : int8_t {
    AnyState = 1,
    IdleOnly,  // refused (the setting left alone) while recording or paused
};

// A property value as it crosses the automation boundary: Short, Long and Bool as int32_t
// (Bool 0 or 1), Double as double, String as text.
using PropertyValue = std::variant<int32_t, double, std::string>;

// A value transform a setter applies before storing (the sample-rate snapping).
using IntegerTransform = int32_t (*)(int32_t);

// One property of the automation object, bound to a setting by its stored name.
struct AutomationProperty {
    int32_t dispId;  // dispatch number, the property's 1-based place in the dispatch table
    std::string_view name;
    PropertyType type;
    std::string_view setting;
    std::string_view alsoSets;  // a second setting the setter gives the same value, or ""
    SetWhen setWhen;
    IntegerTransform transform;  // applied to a set integer; null for none
    OptionPage refresh;          // the page that re-reads the settings after a set
};

// The properties in dispatch order.
std::span<const AutomationProperty> automationProperties();
// By name, compared without regard to case as automation clients expect; null when none.
const AutomationProperty* findProperty(std::string_view name);
// By dispatch number; null when no property has it.
const AutomationProperty* findProperty(int32_t dispId);

// The setting's current value as the property's type: Short keeps the low 16 bits (sign
// extended), Bool is 0 or 1, Compressor its code as text. UI thread.
PropertyValue getProperty(const RecordingSettings& settings, const AutomationProperty& property);

// Stores a value through the property: narrowed to its type, transformed, written into its
// setting (and `alsoSets`). Returns the page to refresh, or nothing when the set was refused:
// an idle-only property while not idle, or a value of the wrong type. UI thread.
std::optional<OptionPage> setProperty(RecordingSettings& settings,
                                      const AutomationProperty& property,
                                      const PropertyValue& value, engine::RecordingState state);

// The transforms, usable alone.
// The low 16 bits, sign-extended: what a short property holds.
int32_t toShort(int32_t value);
// The nearest offered rate at or above the value: up to 8000 -> 8000, up to 11025 -> 11025,
// up to 22050 -> 22050, otherwise 44100.
int32_t snapSampleRate(int32_t rateHz);
// 16 for 16 and above, else 8.
int32_t snapSampleSize(int32_t bits);
// The first four characters as a code, first character in the lowest byte; missing characters
// are spaces. Four spaces (or nothing) is 0, the automatic choice, so the code part of a
// compressor list entry ("    *...") sets what the entry stands for.
uint32_t compressorFromText(std::string_view text);
// The code's bytes as characters, lowest first, up to the first zero byte (0 gives "").
std::string compressorToText(uint32_t code);

}  // namespace zentrel

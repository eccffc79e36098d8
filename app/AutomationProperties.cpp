#include "app/AutomationProperties.h"

#include <array>

#include "app/SameName.h"
#include "app/SettingValues.h"
#include "app/SettingsTable.h"

namespace zentrel {

namespace {

using T = PropertyType;
constexpr auto Any = SetWhen::AnyState;
constexpr auto Idle = SetWhen::IdleOnly;
constexpr auto Area = OptionPage::ScreenArea;
constexpr auto Avi = OptionPage::AviFile;
constexpr auto Sound = OptionPage::Sound;
constexpr auto Other = OptionPage::Other;

constexpr AutomationProperty property(int32_t dispId, std::string_view name, PropertyType type,
                                      std::string_view setting, SetWhen when, OptionPage refresh,
                                      IntegerTransform transform = nullptr,
                                      std::string_view alsoSets = "") {
    return {dispId, name, type, setting, alsoSets, when, transform, refresh};
}

const std::array Properties{
    property(1, "StartX", T::Short, "StartX", Any, Area),
    property(2, "StartY", T::Short, "StartY", Any, Area),
    property(3, "Width", T::Short, "Width", Idle, Area),
    property(4, "Height", T::Short, "Height", Idle, Area),
    property(5, "FrameRate", T::Double, "FPS", Idle, Avi, nullptr, "FPSPlay"),
    property(6, "FileName", T::String, "AVIFileName", Idle, Avi),
    property(7, "PlaybackRate", T::Double, "FPSPlay", Idle, Avi),
    property(8, "IncrementFileName", T::Bool, "IncFilename", Idle, Avi),
    property(9, "RecordSound", T::Bool, "RecSound", Idle, Avi),
    property(10, "KeyFrames", T::Short, "KeyFrames", Idle, Avi),
    property(11, "CompQuality", T::Short, "Compress", Idle, Avi),
    property(12, "SoundSampSize", T::Short, "SoundSampSize", Idle, Sound, snapSampleSize),
    property(13, "SoundSampRate", T::Long, "SoundSampRate", Idle, Sound, snapSampleRate),
    property(14, "FlashRect", T::Bool, "ShowRect", Idle, Area),
    property(15, "Compressor", T::String, "Compressor", Any, Avi),
    property(16, "RecordCursor", T::Bool, "RecordCursor", Any, Other),
    property(17, "AddClickStarbursts", T::Bool, "AddStarburst", Any, Other),
    property(18, "StarburstSize", T::Short, "StarSize", Any, Other),
    property(19, "LeftClickStarColor", T::Long, "LClickColor", Any, Other),
    property(20, "RightClickStarColor", T::Long, "RClickColor", Any, Other),
    property(21, "ClickVolume", T::Short, "ClickVolume", Any, Other),
    property(22, "FlashRectPaused", T::Bool, "BlinkRect", Idle, Area),
};

bool isInteger(PropertyType type) {
    return type == T::Short || type == T::Long || type == T::Bool;
}

// The value narrowed to what the property's type can hold.
int32_t narrowed(PropertyType type, int32_t value) {
    if (type == T::Short) return toShort(value);
    if (type == T::Bool) return value != 0 ? 1 : 0;
    return value;
}

void store(RecordingSettings& settings, const SettingDescriptor& setting,
           const PropertyValue& value) {
    if (setting.kind == SettingKind::Rate) {
        writeRate(settings, setting, std::get<double>(value));
    } else if (setting.kind == SettingKind::Text) {
        writeText(settings, setting, std::get<std::string>(value));
    } else if (setting.kind == SettingKind::FourCC) {
        const auto code = compressorFromText(std::get<std::string>(value));
        writeInteger(settings, setting, static_cast<int32_t>(code));
    } else {
        writeInteger(settings, setting, std::get<int32_t>(value));
    }
}

}  // namespace

std::span<const AutomationProperty> automationProperties() {
    return Properties;
}

const AutomationProperty* findProperty(std::string_view name) {
    for (const auto& property : Properties) {
        if (sameName(property.name, name)) return &property;
    }
    return nullptr;
}

const AutomationProperty* findProperty(int32_t dispId) {
    for (const auto& property : Properties) {
        if (property.dispId == dispId) return &property;
    }
    return nullptr;
}

PropertyValue getProperty(const RecordingSettings& settings, const AutomationProperty& property) {
    const SettingDescriptor* setting = findSetting(property.setting);
    if (!setting) return int32_t{0};
    switch (setting->kind) {
        case SettingKind::Rate:
            return readRate(settings, *setting);
        case SettingKind::Text:
            return readText(settings, *setting);
        case SettingKind::FourCC:
            return compressorToText(static_cast<uint32_t>(readInteger(settings, *setting)));
        default:
            return narrowed(property.type, readInteger(settings, *setting));
    }
}

std::optional<OptionPage> setProperty(RecordingSettings& settings,
                                      const AutomationProperty& property,
                                      const PropertyValue& value, engine::RecordingState state) {
    if (property.setWhen == SetWhen::IdleOnly && state != engine::RecordingState::Idle) {
        return std::nullopt;
    }
    const bool fits = isInteger(property.type)     ? std::holds_alternative<int32_t>(value)
                      : property.type == T::Double ? std::holds_alternative<double>(value)
                                                   : std::holds_alternative<std::string>(value);
    const SettingDescriptor* setting = findSetting(property.setting);
    if (!fits || !setting) return std::nullopt;
    PropertyValue stored = value;
    if (isInteger(property.type)) {
        int32_t number = narrowed(property.type, std::get<int32_t>(value));
        if (property.transform) number = property.transform(number);
        stored = number;
    }
    store(settings, *setting, stored);
    if (const SettingDescriptor* second = findSetting(property.alsoSets)) {
        store(settings, *second, stored);
    }
    return property.refresh;
}

int32_t toShort(int32_t value) {
    return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(value) & 0xffff));
}

int32_t snapSampleRate(int32_t rateHz) {
    for (int32_t offered : SoundSampleRatesHz) {
        if (rateHz <= offered) return offered;
    }
    return SoundSampleRatesHz.back();
}

int32_t snapSampleSize(int32_t bits) {
    return bits >= 16 ? 16 : 8;
}

uint32_t compressorFromText(std::string_view text) {
    uint32_t code = 0;
    for (size_t i = 0; i < 4; ++i) {
        const auto byte = static_cast<uint8_t>(i < text.size() ? text[i] : ' ');
        code |= static_cast<uint32_t>(byte) << (8 * i);
    }
    return code == 0x20202020u ? 0 : code;
}

std::string compressorToText(uint32_t code) {
    std::string text;
    for (int i = 0; i < 4; ++i) {
        const char c = static_cast<char>((code >> (8 * i)) & 0xff);
        if (c == '\0') break;
        text += c;
    }
    return text;
}

}  // namespace zentrel

/*
 * Fills the recorder's two settings structs from the settings record through two constant tables,
 * each row pairing a setting name with a struct member. A read resolves the names to descriptors
 * on its first run, then walks the rows and lets the member's type pick the conversion. Writes
 * back do not use the tables; they go straight to the record's fields. The default functions take
 * the same reading path over a newly constructed record.
 */
#include "engine/SettingsRecordAccess.h"

#include <array>
#include <variant>

#include "app/SettingsTable.h"

namespace zentrel::engine {

namespace {

// Each alternative needs an assign overload below; a field of a new type needs both, or the visit
// in read does not compile.
template <typename Struct>
using EngineField = std::variant<bool Struct::*, int32_t Struct::*, uint32_t Struct::*,
                                 double Struct::*, std::string Struct::*>;

// One field of the engine's settings and the setting it is read from.
template <typename Struct>
struct Binding {
    std::string_view setting;
    EngineField<Struct> field;
};

using St = StartSettings;
using Ca = CaptureSettings;

// The row count is part of the type, so it has to change together with the rows.
constexpr std::array<Binding<St>, 13> StartBindings{{
    {"AVIFileName", &St::aviFileName},
    {"IncFilename", &St::incFilename},
    {"Width", &St::width},
    {"Height", &St::height},
    {"FPS", &St::fps},
    {"FPSPlay", &St::fpsPlay},
    {"Compressor", &St::compressor},
    {"Compress", &St::compress},
    {"KeyFrames", &St::keyFrames},
    {"RecSound", &St::recSound},
    {"WndHide", &St::wndHide},
    {"UseLayeredCapture", &St::useLayeredCapture},
    {"ExitAfterRecording", &St::exitAfterRecording},
}};

constexpr std::array<Binding<Ca>, 12> CaptureBindings{{
    {"StartX", &Ca::startX},
    {"StartY", &Ca::startY},
    {"Pan Locked", &Ca::panLocked},
    {"Pan Modifiers", &Ca::panModifiers},
    {"CursFrame", &Ca::cursFrame},
    {"RecordCursor", &Ca::recordCursor},
    {"AddStarburst", &Ca::addStarburst},
    {"StarSize", &Ca::starSize},
    {"LClickColor", &Ca::lClickColor},
    {"RClickColor", &Ca::rClickColor},
    {"ShowRect", &Ca::showRect},
    {"BlinkRect", &Ca::blinkRect},
}};

// Nonzero means true, so a stored 2 reads as true just as 1 does.
void assign(bool& field, const RecordingSettings& s, const SettingDescriptor& d) {
    field = readInteger(s, d) != 0;
}
void assign(int32_t& field, const RecordingSettings& s, const SettingDescriptor& d) {
    field = readInteger(s, d);
}
// The cast keeps the bit pattern: a stored -1 becomes 4294967295.
void assign(uint32_t& field, const RecordingSettings& s, const SettingDescriptor& d) {
    field = static_cast<uint32_t>(readInteger(s, d));
}
void assign(double& field, const RecordingSettings& s, const SettingDescriptor& d) {
    field = readRate(s, d);
}
void assign(std::string& field, const RecordingSettings& s, const SettingDescriptor& d) {
    field = readText(s, d);
}

// The bindings' descriptors, looked up once: the tick reads through them without searching.
template <typename Struct, size_t N>
std::array<const SettingDescriptor*, N> resolve(const std::array<Binding<Struct>, N>& bindings) {
    std::array<const SettingDescriptor*, N> descriptors{};
    for (size_t i = 0; i < N; ++i) descriptors[i] = findSetting(bindings[i].setting);
    return descriptors;
}

template <typename Struct, size_t N>
Struct read(const RecordingSettings& settings, const std::array<Binding<Struct>, N>& bindings) {
    // Initialised once per Struct and N, not per table: a second table with the same struct and
    // row count would wrongly reuse the first one's descriptors. The two tables here differ in
    // both.
    static const auto descriptors = resolve(bindings);
    Struct values{};
    for (size_t i = 0; i < N; ++i) {
        // A name without a descriptor leaves its field at the value Struct{} gave it, and the
        // remaining fields are still read.
        if (!descriptors[i]) continue;
        // The member pointer's type is fixed inside the visit, so overload resolution on the field
        // reference chooses the assign.
        std::visit([&](auto member) { assign(values.*member, settings, *descriptors[i]); },
                   bindings[i].field);
    }
    return values;
}

template <typename Struct, size_t N>
std::vector<std::string_view> names(const std::array<Binding<Struct>, N>& bindings) {
    std::vector<std::string_view> list;
    for (const auto& binding : bindings) list.push_back(binding.setting);
    return list;
}

}  // namespace

StartSettings SettingsRecordAccess::startSettings() {
    return read(m_settings, StartBindings);
}

void SettingsRecordAccess::storeAviFileName(const std::string& name) {
    m_settings.AVIFileName = name;
}

CaptureSettings SettingsRecordAccess::captureSettings() {
    return read(m_settings, CaptureBindings);
}

void SettingsRecordAccess::storeStartPosition(int32_t startX, int32_t startY) {
    m_settings.StartX = startX;
    m_settings.StartY = startY;
}

std::vector<std::string_view> SettingsRecordAccess::startSettingNames() {
    return names(StartBindings);
}

std::vector<std::string_view> SettingsRecordAccess::captureSettingNames() {
    return names(CaptureBindings);
}

// The accessor only refers to the local record; the struct is returned by value, so nothing points
// at the record afterwards.
StartSettings defaultStartSettings() {
    RecordingSettings fresh;
    return SettingsRecordAccess(fresh).startSettings();
}

CaptureSettings defaultCaptureSettings() {
    RecordingSettings fresh;
    return SettingsRecordAccess(fresh).captureSettings();
}

}  // namespace zentrel::engine

#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "app/AutomationProperties.h"

namespace zentrel {

// What a method does, by its place in the dispatch table.
enum class MethodId : int32_t {
    StartRec = 23,
    StopRec,
    ShowWindow,
    HideWindow,
    PauseRec,
    GetRecordState,
    EnableHotKeys,
    DisableHotKeys,
    CaptureSingleFrame,
    ListCompressor,
    ConfigureCompressor,
    DeleteTab,
    ActivateTab,
    RestoreAllTabs,
    CreateNote,
    DeleteAllNotes,
    HideAllNotes,
    ShowAllNotes,
    ReadNotes,
    SaveNotes,
    GetNumNotes,
    GetNumNotesVisible,
    ToggleNote,
    IsNoteVisible,
    GetNoteText,
    SetNoteText,
    GetNoteWindowHandle,
    SetNoteBackColor,
    SetNoteTextColor,
    SetNoteFrameColor,
    SetNoteFrameWidth,
    SetNoteFontHeight,
};

struct MethodParameter {
    std::string_view name;
    PropertyType type;
};

// One method of the automation object. The properties hold dispatch numbers 1 to 22, the
// methods 23 to 54, in one numbering.
struct AutomationMethod {
    MethodId id;
    std::string_view name;
    std::array<MethodParameter, 2> parameters;
    int32_t parameterCount;
    std::optional<PropertyType> result;  // none: the method returns nothing

    int32_t dispId() const { return static_cast<int32_t>(id); }
    std::span<const MethodParameter> params() const {
        return {parameters.data(), static_cast<size_t>(parameterCount)};
    }
};

// The methods in dispatch order.
std::span<const AutomationMethod> automationMethods();
// By name, compared exactly (bus member names are case-sensitive); null when none.
const AutomationMethod* findMethod(std::string_view name);

// The bus type code of an automation type: short "n", long "i", double "d", BOOL "b",
// string "s".
char busTypeCode(PropertyType type);
// The bus signature of the method's parameters, in order ("" for none, "is" for a note
// number and a text).
std::string busSignature(const AutomationMethod& method);

}  // namespace zentrel

/*
 * Holds the fixed table of the automation object's methods and the lookups on it. Each row joins
 * an id, the name used on the bus, the result type and up to two parameters. The same rows serve
 * `findMethod`, the signatures and the introspection text, so a change to a row changes what
 * clients may call and what they are told. A row's id is what `AutomationCalls` switches on.
 */
#include "automation/AutomationMethods.h"

#include <string>

namespace zentrel {

namespace {

using T = PropertyType;
using M = MethodId;

// The three overloads set `parameterCount` to match the parameters given, so a row cannot state a
// wrong count.
constexpr AutomationMethod method(MethodId id, std::string_view name,
                                  std::optional<PropertyType> result) {
    return {id, name, {}, 0, result};
}
// The second slot is filled with an empty parameter. It is not seen by callers that go through
// `params()`, which stops at the count.
constexpr AutomationMethod method(MethodId id, std::string_view name,
                                  std::optional<PropertyType> result, MethodParameter first) {
    return {id, name, {first, MethodParameter{}}, 1, result};
}
constexpr AutomationMethod method(MethodId id, std::string_view name,
                                  std::optional<PropertyType> result, MethodParameter first,
                                  MethodParameter second) {
    return {id, name, {first, second}, 2, result};
}

constexpr std::optional<PropertyType> Void = std::nullopt;
// Shared by the rows that address a single note; its type is what makes their signatures begin
// with "i".
constexpr MethodParameter NoteNumber{"n", T::Long};

// Rows stand in the order of `MethodId`, from 23 to 54, which `automationMethods` promises to its
// callers. A new method needs an enumerator, a row at the same place and a case in
// `AutomationCalls`; without the case the call ends in the default branch and returns nothing.
const std::array Methods{
    method(M::StartRec, "StartRec", T::Short),
    method(M::StopRec, "StopRec", T::Short),
    method(M::ShowWindow, "ShowWindow", Void),
    method(M::HideWindow, "HideWindow", Void),
    method(M::PauseRec, "PauseRec", T::Short),
    method(M::GetRecordState, "GetRecordState", T::Short),
    method(M::EnableHotKeys, "EnableHotKeys", Void),
    method(M::DisableHotKeys, "DisableHotKeys", Void),
    method(M::CaptureSingleFrame, "CaptureSingleFrame", T::Bool),
    method(M::ListCompressor, "ListCompressor", T::String, {"index", T::Short}),
    method(M::ConfigureCompressor, "ConfigureCompressor", T::Bool, {"parentWindow", T::Long}),
    method(M::DeleteTab, "DeleteTab", Void, {"index", T::Short}),
    method(M::ActivateTab, "ActivateTab", Void, {"index", T::Short}),
    method(M::RestoreAllTabs, "RestoreAllTabs", Void),
    method(M::CreateNote, "CreateNote", T::Bool, {"text", T::String}),
    method(M::DeleteAllNotes, "DeleteAllNotes", Void),
    method(M::HideAllNotes, "HideAllNotes", Void),
    method(M::ShowAllNotes, "ShowAllNotes", Void),
    method(M::ReadNotes, "ReadNotes", T::Bool, {"path", T::String}),
    method(M::SaveNotes, "SaveNotes", T::Bool, {"path", T::String}),
    method(M::GetNumNotes, "GetNumNotes", T::Long),
    method(M::GetNumNotesVisible, "GetNumNotesVisible", T::Long),
    method(M::ToggleNote, "ToggleNote", T::Bool, NoteNumber),
    method(M::IsNoteVisible, "IsNoteVisible", T::Bool, NoteNumber),
    method(M::GetNoteText, "GetNoteText", T::String, NoteNumber),
    method(M::SetNoteText, "SetNoteText", T::Bool, NoteNumber, {"text", T::String}),
    method(M::GetNoteWindowHandle, "GetNoteWindowHandle", T::Long, NoteNumber),
    method(M::SetNoteBackColor, "SetNoteBackColor", T::Bool, NoteNumber, {"colour", T::Long}),
    method(M::SetNoteTextColor, "SetNoteTextColor", T::Bool, NoteNumber, {"colour", T::Long}),
    method(M::SetNoteFrameColor, "SetNoteFrameColor", T::Bool, NoteNumber, {"colour", T::Long}),
    method(M::SetNoteFrameWidth, "SetNoteFrameWidth", T::Bool, NoteNumber, {"width", T::Long}),
    method(M::SetNoteFontHeight, "SetNoteFontHeight", T::Bool, NoteNumber, {"height", T::Long}),
};

}  // namespace

std::span<const AutomationMethod> automationMethods() {
    return Methods;
}

// The pointer leads into the table itself, so it stays valid for the life of the program and must
// not be freed. A plain search from the front is enough for 32 rows.
const AutomationMethod* findMethod(std::string_view name) {
    for (const auto& m : Methods) {
        if (m.name == name) return &m;
    }
    return nullptr;
}

// Long and Bool share `int32_t` inside the program but differ on the bus, so the code has to come
// from the declared type and not from the stored value.
char busTypeCode(PropertyType type) {
    switch (type) {
        case T::Short:
            return 'n';
        case T::Long:
            return 'i';
        case T::Double:
            return 'd';
        case T::Bool:
            return 'b';
        case T::String:
            return 's';
    }
    // Reached only by a value outside the enumerators; "v" is the D-Bus code for a variant.
    return 'v';
}

// One letter per parameter and none for the result: `SetNoteBackColor` gives "ii",
// `ListCompressor` "n".
std::string busSignature(const AutomationMethod& method) {
    std::string signature;
    for (const MethodParameter& parameter : method.params()) {
        signature += busTypeCode(parameter.type);
    }
    return signature;
}

}  // namespace zentrel

/*
 * Carries out property reads, property writes and method calls of the automation object against an
 * `AutomationHost`, whose state it reads anew for each call. `call` handles recording, window, hot
 * key, compressor and tab methods itself and passes other ids to `callNotes`. Commands are either
 * run before the answer or only posted, so a success value from a posted one means accepted, not
 * finished. Booleans and recording states are given back as `int32_t`.
 */
#include "automation/AutomationCalls.h"

#include <string>

namespace zentrel {

namespace {

using M = MethodId;
using engine::RecordingState;

// An index past the end or a value of another type gives 0 instead of the exception `std::get`
// would throw. `callNotes` relies on this: it reads two integers before it knows the method, so
// for a call with one text argument both come out as 0.
int32_t integer(std::span<const PropertyValue> arguments, size_t i) {
    return i < arguments.size() && std::holds_alternative<int32_t>(arguments[i])
               ? std::get<int32_t>(arguments[i])
               : 0;
}

std::string text(std::span<const PropertyValue> arguments, size_t i) {
    return i < arguments.size() && std::holds_alternative<std::string>(arguments[i])
               ? std::get<std::string>(arguments[i])
               : std::string();
}

// Bool is carried as `int32_t` in a `PropertyValue`, so true becomes 1 and false 0 before the
// value is wrapped.
PropertyValue flag(bool value) {
    return int32_t{value ? 1 : 0};
}

// Scripts see the enumerator's number itself, so renumbering `RecordingState` would change what
// they are told.
PropertyValue shortValue(RecordingState state) {
    return static_cast<int32_t>(state);
}

}  // namespace

PropertyValue AutomationCalls::get(const AutomationProperty& property) {
    return getProperty(m_host.settings(), property);
}

void AutomationCalls::set(const AutomationProperty& property, const PropertyValue& value) {
    // `setProperty` gets the recording state because it decides whether the write is allowed. It
    // gives a page only when one has to be refreshed; without one the controls are left alone.
    if (const auto page = setProperty(m_host.settings(), property, value, m_host.recordState())) {
        m_host.pages().refresh(*page);
    }
}

std::string AutomationCalls::listCompressor(int32_t index) {
    const auto entry = m_host.pages().compressorEntry(index);
    if (!entry) return {};
    // Entry 0 has code 0, which would turn into four NUL characters; the spaces keep the "*" in
    // the fifth place as for the other entries.
    if (index == 0) return "    *" + entry->text;
    // The four code bytes, lowest first, so the text's first four characters give the code
    // back through `Compressor`.
    std::string code;
    // Code 0x64697663 gives 0x63, 0x76, 0x69, 0x64 in turn, so the line starts with "cvid*".
    for (int i = 0; i < 4; ++i) {
        code += static_cast<char>((entry->code >> (8 * i)) & 0xff);
    }
    return code + "*" + entry->text;
}

// `AutomationNotes` expects checked numbers, so each method that takes a note number asks here
// first. With three notes, 1 to 3 pass and 0 and 4 do not.
bool AutomationCalls::noteExists(int32_t n) {
    return n >= 1 && n <= m_host.notes().count();
}

std::optional<PropertyValue> AutomationCalls::call(const AutomationMethod& method,
                                                   std::span<const PropertyValue> arguments) {
    switch (method.id) {
        case M::StartRec:
            if (!idle()) return int32_t{0};
            // Marked before the command is posted, so the flag is already set when the start runs.
            m_host.setAutomationStarted(true);
            m_host.postStartStop();
            return int32_t{1};
        case M::StopRec:
            if (idle()) return int32_t{0};
            // Run at once, not posted: the stop command has been carried out before the flag is
            // cleared and the client gets its 1.
            m_host.runStartStop();
            m_host.setAutomationStarted(false);
            return int32_t{1};
        case M::ShowWindow:
            m_host.showWindow();
            return std::nullopt;
        case M::HideWindow:
            m_host.hideWindow();
            return std::nullopt;
        case M::PauseRec:
            // From idle the start in the paused state is only posted: the state is still 0.
            if (idle()) {
                m_host.setAutomationStarted(true);
                m_host.postPauseToggle();
            } else {
                // Carried out now, so the state read below is the one after the toggle.
                m_host.runPauseToggle();
            }
            return shortValue(m_host.recordState());
        case M::GetRecordState:
            return shortValue(m_host.recordState());
        case M::EnableHotKeys:
            // Hot keys change only while idle. At other times the call does nothing, and as it has
            // no result the client is not told.
            if (idle()) m_host.setHotKeysEnabled(true);
            return std::nullopt;
        case M::DisableHotKeys:
            if (idle()) m_host.setHotKeysEnabled(false);
            return std::nullopt;
        case M::CaptureSingleFrame:
            // A single frame is taken only in a paused recording; idle and running recorders both
            // answer false.
            if (m_host.recordState() != RecordingState::Paused) return flag(false);
            m_host.postSingleShot();
            return flag(true);
        case M::ListCompressor:
            return listCompressor(integer(arguments, 0));
        case M::ConfigureCompressor:
            return flag(m_host.pages().configureCompressor(integer(arguments, 0)));
        case M::DeleteTab:
            m_host.deleteTab(integer(arguments, 0));
            return std::nullopt;
        case M::ActivateTab:
            m_host.activateTab(integer(arguments, 0));
            return std::nullopt;
        case M::RestoreAllTabs:
            m_host.restoreAllTabs();
            return std::nullopt;
        default:
            return callNotes(method, arguments);
    }
}

std::optional<PropertyValue> AutomationCalls::callNotes(const AutomationMethod& method,
                                                        std::span<const PropertyValue> arguments) {
    AutomationNotes& notes = m_host.notes();
    const int32_t n = integer(arguments, 0);
    const int32_t second = integer(arguments, 1);
    switch (method.id) {
        case M::CreateNote:
            return flag(notes.createNote(text(arguments, 0)));
        case M::DeleteAllNotes:
            notes.deleteAllNotes();
            return std::nullopt;
        case M::HideAllNotes:
            notes.hideAllNotes();
            return std::nullopt;
        case M::ShowAllNotes:
            notes.showAllNotes();
            return std::nullopt;
        case M::ReadNotes:
            return flag(notes.readNotes(text(arguments, 0)));
        case M::SaveNotes:
            return flag(notes.saveNotes(text(arguments, 0)));
        case M::GetNumNotes:
            return notes.count();
        case M::GetNumNotesVisible:
            return notes.visibleCount();
        case M::ToggleNote:
            // The `&&` keeps an invalid number from reaching the notes: `toggle` is not called and
            // the client gets 0. The other numbered methods follow the same pattern, with "" or 0
            // where the result is not a Bool.
            return flag(noteExists(n) && notes.toggle(n));
        case M::IsNoteVisible:
            return flag(noteExists(n) && notes.isVisible(n));
        case M::GetNoteText:
            return noteExists(n) ? notes.text(n) : std::string();
        case M::SetNoteText:
            return flag(noteExists(n) && notes.setText(n, text(arguments, 1)));
        case M::GetNoteWindowHandle:
            return noteExists(n) ? notes.windowHandle(n) : int32_t{0};
        case M::SetNoteBackColor:
            return flag(noteExists(n) && notes.setBackColor(n, second));
        case M::SetNoteTextColor:
            return flag(noteExists(n) && notes.setTextColor(n, second));
        case M::SetNoteFrameColor:
            return flag(noteExists(n) && notes.setFrameColor(n, second));
        case M::SetNoteFrameWidth:
            return flag(noteExists(n) && notes.setFrameWidth(n, second));
        case M::SetNoteFontHeight:
            return flag(noteExists(n) && notes.setFontHeight(n, second));
        default:
            return std::nullopt;
    }
}

}  // namespace zentrel

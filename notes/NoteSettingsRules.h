#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "notes/CNoteAtt.h"

namespace zentrel::notes {

class ScreenNote;
class ScreenNotes;

// What the note settings dialog holds for one note, and the rules of its Apply. Plain C++ so
// the rules are tested without a dialog.
struct NoteSettingsValues {
    enum class Place { None = 0, Top, Bottom };
    enum class TimerAction { Hide = 0, Refresh = 1 };

    std::string text;  // unexpanded, CR LF line breaks
    int32_t frameWidth = 1;
    bool topmost = true;
    bool movable = false;
    bool timerOn = false;
    TimerAction timerAction = TimerAction::Hide;
    double seconds = 2.0;
    uint16_t hotKey = 0;
    uint16_t hotKeyMod = 0;  // HotKeyShift, HotKeyCtrl, HotKeyAlt
    bool passOnShow = false;
    bool passOnHide = false;
    Place place = Place::None;
    bool makeDefault = false;
    LogFontRecord font;
    uint32_t fontColour = 0;
    uint32_t frameColour = 0;
    uint32_t backColour = 0;

    // The dialog's values as the note holds them.
    static NoteSettingsValues of(const CNoteAtt& note);
};

class NoteSettingsRules {
public:
    static constexpr int32_t MaxFrameWidth = 16;
    static constexpr double MaxSeconds = 3600;

    // The fields as typed: nothing for a value that is not a number or out of range.
    static std::optional<int32_t> frameWidth(const std::string& typed);
    static std::optional<double> seconds(const std::string& typed);
    // The nearest millisecond, halves up.
    static int32_t timeoutMs(double seconds);
    // The note stretched along the top or bottom edge of the area, its height kept.
    static NoteRect placed(const NoteRect& note, const NoteRect& area,
                           NoteSettingsValues::Place at);
    // Where the dialog's top-left corner goes for a note: a third into the note, turned back
    // left or up when the dialog would leave the monitor.
    static void dialogPosition(const NoteRect& note, const NoteRect& monitor, int32_t width,
                               int32_t height, int32_t* left, int32_t* top);
    // Apply: the values into the note (and the default note, when asked), its window
    // updated, the keyboard hook re-evaluated.
    static void apply(ScreenNotes& notes, ScreenNote& note, const NoteSettingsValues& values);
};

}  // namespace zentrel::notes

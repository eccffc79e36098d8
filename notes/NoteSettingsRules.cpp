/*
 * Turns a note's attributes into editable values, checks typed numbers, computes placements and
 * writes accepted values back. of() and apply() are counterparts, so a setting added to one
 * normally needs its line in the other. Within apply() the order matters: the default note is
 * copied before the timer and hot-key fields change, and the window is refreshed after they have.
 */
#include "notes/NoteSettingsRules.h"

#include <cmath>
#include <cstdlib>

#include "notes/ScreenNotes.h"

namespace zentrel::notes {

NoteSettingsValues NoteSettingsValues::of(const CNoteAtt& note) {
    // place and makeDefault keep their initial values, since they are requests for one Apply and
    // not something a note stores.
    NoteSettingsValues v;
    v.text = note.Text;
    v.frameWidth = note.FrameWidth;
    v.topmost = note.Topmost != 0;
    v.movable = note.Movable != 0;
    v.timerOn = note.TimeChk != 0;
    // With the timer off this falls back to Hide, which apply() ignores while timerOn is false.
    v.timerAction = note.TimeChk == TimeChkRefresh ? TimerAction::Refresh : TimerAction::Hide;
    v.seconds = note.Timeout / 1000.0;
    v.hotKey = note.HotKey;
    v.hotKeyMod = note.HotKeyMod;
    v.passOnShow = (note.PassKey & PassKeyOnShow) != 0;
    v.passOnHide = (note.PassKey & PassKeyOnHide) != 0;
    v.font = note.Font;
    v.fontColour = note.FontColor;
    v.frameColour = note.FrameColor;
    v.backColour = note.BackColor;
    return v;
}

std::optional<int32_t> NoteSettingsRules::frameWidth(const std::string& typed) {
    char* end = nullptr;
    const long value = std::strtol(typed.c_str(), &end, 10);
    while (end && (*end == ' ' || *end == '\t')) ++end;
    // An overlong number comes back from strtol as the limit of long and fails the range check.
    // Trailing blanks pass, other trailing characters do not: "4 " gives 4, "4px" nothing.
    if (typed.empty() || !end || *end != '\0' || value < 0 || value > MaxFrameWidth) {
        return std::nullopt;
    }
    return static_cast<int32_t>(value);
}

std::optional<double> NoteSettingsRules::seconds(const std::string& typed) {
    char* end = nullptr;
    const double value = std::strtod(typed.c_str(), &end);
    while (end && (*end == ' ' || *end == '\t')) ++end;
    // strtod also accepts "nan" and "inf"; NaN would slip through both comparisons, so it needs
    // the isfinite test.
    if (typed.empty() || !end || *end != '\0' || !std::isfinite(value) || value < 0 ||
        value > MaxSeconds) {
        return std::nullopt;
    }
    return value;
}

int32_t NoteSettingsRules::timeoutMs(double seconds) {
    // The cast cuts off the fraction, so adding 0.5 rounds correctly only for values from 0 up:
    // 0.0625 s is 62.5 ms and becomes 63. MaxSeconds gives 3600000, well within 32 bits.
    return static_cast<int32_t>(seconds * 1000 + 0.5);
}

NoteRect NoteSettingsRules::placed(const NoteRect& note, const NoteRect& area,
                                   NoteSettingsValues::Place at) {
    const int32_t height = note.height();
    if (at == NoteSettingsValues::Place::Top) {
        return {area.left, area.top, area.right, area.top + height};
    }
    if (at == NoteSettingsValues::Place::Bottom) {
        // A note 50 high in an area ending at 900 spans 850 to 900.
        return {area.left, area.bottom - height, area.right, area.bottom};
    }
    return note;
}

void NoteSettingsRules::dialogPosition(const NoteRect& note, const NoteRect& monitor, int32_t width,
                                       int32_t height, int32_t* left, int32_t* top) {
    int32_t x = note.left + note.width() / 3;
    int32_t y = note.top + note.height() / 3;
    // A note at left 900, 300 wide, gives x = 1000; a dialog 400 wide would pass a monitor edge at
    // 1280, so x becomes 600 and the dialog ends at 1000.
    if (x + width > monitor.right) x -= width;
    if (y + height > monitor.bottom) y -= height;
    *left = x;
    *top = y;
}

void NoteSettingsRules::apply(ScreenNotes& notes, ScreenNote& note, const NoteSettingsValues& v) {
    CNoteAtt& att = note.att;
    att.setText(v.text);
    // The editor gets the raw text with its placeholders; the painted text is set further down,
    // expanded.
    if (note.window) note.window->setEditorText(v.text);
    att.FrameWidth = v.frameWidth;
    att.FrameColor = v.frameColour;
    notes.setBackColor(note, v.backColour);
    notes.setFont(note, v.font, v.fontColour);
    notes.setTopmost(note, v.topmost ? 1 : 0);
    att.Movable = v.movable ? 1 : 0;
    if (v.makeDefault) {
        // The timer and hot-key values the note had before this Apply go with it.
        CNoteAtt defaults = att;
        defaults.Font = v.font;
        defaults.FontColor = v.fontColour;
        // The default note passes on looks and behaviour, not one note's position, text or
        // visibility. The placeholder state is recomputed after the text is cleared.
        defaults.PosSize = {};
        defaults.Text.clear();
        defaults.Visible = 0;
        defaults.recomputeKeyPlaceholder();
        notes.defaultNote() = defaults;
    }
    if (v.place != NoteSettingsValues::Place::None && !notes.noteArea().empty()) {
        // Must come before placed(), which takes the height to keep from PosSize.
        note.refreshPosSize();
        att.PosSize = placed(att.PosSize, notes.noteArea(), v.place);
        if (note.window) note.window->moveWindow(att.PosSize);
    }
    // Hide (0) is stored as 1 and Refresh (1) as 2, so the enum's numbers must stay in step with
    // the TimeChk constants that of() compares with.
    att.TimeChk = v.timerOn ? static_cast<int32_t>(v.timerAction) + 1 : TimeChkNone;
    att.Timeout = timeoutMs(v.seconds);
    att.HotKey = v.hotKey;
    att.HotKeyMod = v.hotKeyMod;
    att.PassKey = (v.passOnHide ? PassKeyOnHide : 0) + (v.passOnShow ? PassKeyOnShow : 0);
    if (note.window) {
        note.window->appearanceChanged();
        // Passing true restarts the note's timer, so TimeChk and Timeout have to be written before
        // this call.
        note.window->setDisplayedText(notes.ExpandNoteText(att.Text, {}), true);
    }
    notes.noteChanged();
    notes.notesChangedNotice();
}

}  // namespace zentrel::notes

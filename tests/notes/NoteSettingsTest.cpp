/*
 * Checks the rules behind the note settings dialog without widgets: reading typed seconds and
 * frame widths, choosing where the dialog opens, and applying a set of values to a note. The Apply
 * tests copy the note's present state with NoteSettingsValues::of, change a few fields and pass
 * the result to NoteSettingsRules::apply. The effect is then read from the note's attributes, its
 * fake window or the default note.
 */
#include <gtest/gtest.h>

#include "FakeNoteWindow.h"
#include "notes/NoteSettingsRules.h"
#include "notes/ScreenNotes.h"

namespace zentrel::notes {
namespace {

using test::FakeNoteWindows;
using Place = NoteSettingsValues::Place;

// One typed text and the period it gives; no value means that the text must be refused.
struct SecondsCase {
    const char* typed;
    std::optional<int32_t> timeoutMs;
};

class TimerPeriods : public ::testing::TestWithParam<SecondsCase> {};

TEST_P(TimerPeriods, AreSecondsToTheNearestMillisecond) {
    const std::optional<double> seconds = NoteSettingsRules::seconds(GetParam().typed);
    ASSERT_EQ(seconds.has_value(), GetParam().timeoutMs.has_value());
    // Refused texts end here, since both sides are then empty and there is nothing to convert.
    if (seconds) {
        EXPECT_EQ(NoteSettingsRules::timeoutMs(*seconds), *GetParam().timeoutMs);
    }
}

// 0.0004 s is 0.4 ms and rounds to 0, while 0.0005 s is 0.5 ms and rounds up to 1. 3600 s is still
// taken and 3600.1 is not; negative numbers, words and an empty field are refused as well.
INSTANTIATE_TEST_SUITE_P(Typed, TimerPeriods,
                         ::testing::Values(SecondsCase{"2.5", 2500}, SecondsCase{"0.0004", 0},
                                           SecondsCase{"0.0005", 1}, SecondsCase{"3600", 3600000},
                                           SecondsCase{"3600.1", std::nullopt},
                                           SecondsCase{"-1", std::nullopt},
                                           SecondsCase{"two", std::nullopt},
                                           SecondsCase{"", std::nullopt}));

TEST(FrameWidths, ZeroToSixteenAreTaken) {
    EXPECT_EQ(NoteSettingsRules::frameWidth("0"), 0);
    EXPECT_EQ(NoteSettingsRules::frameWidth("16"), 16);
    EXPECT_EQ(NoteSettingsRules::frameWidth("17"), std::nullopt);
    // A number followed by anything else is refused as a whole, not read as 4.
    EXPECT_EQ(NoteSettingsRules::frameWidth("4x"), std::nullopt);
}

TEST(DialogPlace, OpensUpAndLeftNearTheMonitorsCorner) {
    int32_t left = 0, top = 0;
    // The expected corner lies a third of the way into the note: 300 + 300 / 3 = 400 and 300 + 90
    // / 3 = 330. A dialog of 400 x 300 fits the monitor from there.
    NoteSettingsRules::dialogPosition({300, 300, 600, 390}, {0, 0, 1024, 768}, 400, 300, &left,
                                      &top);
    EXPECT_EQ(left, 400);
    EXPECT_EQ(top, 330);
    // Here the point is 800 + 200 / 3 = 866 and 700 + 60 / 3 = 720. 866 + 400 passes 1024 and 720
    // + 300 passes 768, so the dialog ends at that point instead of starting there.
    NoteSettingsRules::dialogPosition({800, 700, 1000, 760}, {0, 0, 1024, 768}, 400, 300, &left,
                                      &top);
    EXPECT_EQ(left, 866 - 400);
    EXPECT_EQ(top, 720 - 300);
}

class Apply : public ::testing::Test {
protected:
    Apply() {
        notes.setWindowFactory(&windows);
        note = notes.NewNote();
        note->att.setText("before");
        notes.ShowNote(*note);
        note->window->moveWindow({300, 300, 500, 350});
        // The old hot key and timer action, which the default-note test tells apart from the newly
        // applied ones.
        note->att.HotKey = 'Q';
        note->att.TimeChk = TimeChkHide;
    }
    FakeNoteWindows windows;
    ScreenNotes notes;
    ScreenNote* note = nullptr;
};

TEST_F(Apply, PlacesTheNoteAlongTheTopOrBottomOfTheArea) {
    notes.SetNoteArea({100, 100, 740, 580}, false);
    NoteSettingsValues values = NoteSettingsValues::of(note->att);
    values.place = Place::Top;
    NoteSettingsRules::apply(notes, *note, values);
    EXPECT_EQ(note->window->windowRect(), (NoteRect{100, 100, 740, 150}));
    values.place = Place::Bottom;
    NoteSettingsRules::apply(notes, *note, values);
    EXPECT_EQ(note->window->windowRect(), (NoteRect{100, 530, 740, 580}));
    // The stored position follows the window, so a later save would write the new place.
    EXPECT_EQ(note->att.PosSize, (NoteRect{100, 530, 740, 580}));
}

TEST_F(Apply, WithoutAnAreaNothingIsPlaced) {
    NoteSettingsValues values = NoteSettingsValues::of(note->att);
    values.place = Place::Top;
    NoteSettingsRules::apply(notes, *note, values);
    // The request for the top is dropped and the window stays where the fixture moved it.
    EXPECT_EQ(note->window->windowRect(), (NoteRect{300, 300, 500, 350}));
}

TEST_F(Apply, TimerOffIsZeroWhateverTheActionAndKeysAndPassesAreStored) {
    NoteSettingsValues values = NoteSettingsValues::of(note->att);
    values.text = "after %key%";
    values.timerOn = false;
    values.timerAction = NoteSettingsValues::TimerAction::Refresh;
    values.seconds = 2.5;
    values.hotKey = 'A';
    values.hotKeyMod = 0;
    values.passOnHide = true;
    NoteSettingsRules::apply(notes, *note, values);
    EXPECT_EQ(note->att.TimeChk, 0);
    // The period is stored even with the timer off, so switching it on later needs no new number.
    EXPECT_EQ(note->att.Timeout, 2500);
    EXPECT_EQ(note->att.HotKey, 'A');
    EXPECT_EQ(note->att.HotKeyMod, 0);
    EXPECT_EQ(note->att.PassKey, PassKeyOnHide);
    EXPECT_TRUE(note->att.hasKeyPlaceholder);
    // No key has been pressed yet, so %key% is replaced by nothing and the blank before it stays.
    EXPECT_EQ(FakeNoteWindows::of(*note).displayed, "after ");
    values.timerOn = true;
    NoteSettingsRules::apply(notes, *note, values);
    EXPECT_EQ(note->att.TimeChk, TimeChkRefresh);
}

TEST_F(Apply, MakeDefaultTakesTheNewLookAndTheOldTimerAndKeys) {
    NoteSettingsValues values = NoteSettingsValues::of(note->att);
    values.makeDefault = true;
    values.backColour = 0x00FFFF;
    values.frameWidth = 5;
    values.hotKey = 'Z';
    values.timerOn = false;
    values.font.setFaceName("Serif");
    values.font.height = -30;
    values.fontColour = 0x0000FF;
    // The look goes to the default from the new values, but hot key and timer action are taken
    // from the note as it was before: the default gets 'Q' while the note itself gets 'Z'.
    NoteSettingsRules::apply(notes, *note, values);
    const CNoteAtt& d = notes.defaultNote();
    EXPECT_EQ(d.BackColor, 0x00FFFFu);
    EXPECT_EQ(d.FrameWidth, 5);
    EXPECT_EQ(d.Font.faceNameText(), "Serif");
    EXPECT_EQ(d.FontColor, 0x0000FFu);
    EXPECT_EQ(d.HotKey, 'Q');           // as the note had it before this Apply
    EXPECT_EQ(d.TimeChk, TimeChkHide);  // likewise
    EXPECT_EQ(d.PosSize, NoteRect{});
    EXPECT_EQ(d.Text, "");
    EXPECT_EQ(note->att.HotKey, 'Z');
}

}  // namespace
}  // namespace zentrel::notes

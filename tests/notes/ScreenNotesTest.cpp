/*
 * Exercises ScreenNotes, the list of on-screen notes, with fake windows in place of real ones. The
 * fixture supplies fixed user, date, time and file texts, held modifiers and a yes/no answer
 * through NotesEnvironment, and records each change notification. Tests then act on the list by
 * note or by position and look at the note's attributes, its fake window and the returned values.
 * The registry tests save the list to a store in a temporary folder and read it into a second
 * ScreenNotes, so that nothing can survive except through the stored values.
 */
#include <gtest/gtest.h>

#include "FakeNoteWindow.h"
#include "TempFolder.h"
#include "notes/NotesRegistryForm.h"
#include "notes/ScreenNotes.h"

namespace zentrel::notes {
namespace {

using test::FakeNoteWindow;
using test::FakeNoteWindows;

// The environment's callbacks capture this fixture and read its fields at call time, so a test can
// change heldModifiers or answerYes between two calls. The window factory must be set before a
// note is shown, which the constructor takes care of.
class Notes : public testing::Test {
protected:
    Notes() : notes(environment()) { notes.setWindowFactory(&windows); }

    NotesEnvironment environment() {
        NotesEnvironment env;
        env.placeholders.userName = [] { return std::string("ada"); };
        env.placeholders.date = [] { return std::string("12/22/26"); };
        env.placeholders.time = [] { return std::string("08:01:02"); };
        // Two dots in the name show what %file% cuts: the folder and only the last extension go,
        // which leaves "demo.take".
        env.placeholders.aviFileName = [] { return std::string("/home/ada/Videos/demo.take.avi"); };
        env.notesChanged = [this](bool reevaluate) { changes.push_back(reevaluate); };
        env.modifiers = [this] { return heldModifiers; };
        // Key code 13 gets a name of several letters; other codes become the single character with
        // that value, so 'A' is named "A".
        env.keyName = [](uint32_t vk, uint32_t) {
            return vk == 13 ? std::string("Enter") : std::string(1, static_cast<char>(vk));
        };
        env.confirmDeleteAll = [this] { return answerYes; };
        return env;
    }

    // Tests keep the returned reference while they add more notes, so a note must stay at its
    // address when the list grows. The text is set before showing, so the window starts with it.
    ScreenNote& shown(const std::string& text) {
        ScreenNote* made = notes.NewNote();
        made->att.setText(text);
        notes.ShowNote(*made);
        return *made;
    }

    FakeNoteWindows windows;
    std::vector<bool> changes;
    uint16_t heldModifiers = 0;
    bool answerYes = true;
    // Declared last: it is built after the fields its callbacks use and destroyed before them and
    // before the window factory.
    ScreenNotes notes;
};

struct PlaceholderCase {
    const char* name;
    const char* text;
    const char* key;
    const char* expanded;
};

class Placeholders : public Notes, public testing::WithParamInterface<PlaceholderCase> {};

TEST_P(Placeholders, Expand) {
    EXPECT_EQ(notes.ExpandNoteText(GetParam().text, GetParam().key), GetParam().expanded);
}

// Matching is case-sensitive, a placeholder may occur more than once, and an empty key text simply
// removes %key%. The order of replacement matters: a key text of "%date%" is itself expanded to
// 12/22/26, because %key% is replaced before %date%.
INSTANTIATE_TEST_SUITE_P(
    Each, Placeholders,
    testing::Values(PlaceholderCase{"Key", "[%key%]", "Ctrl+A", "[Ctrl+A]"},
                    PlaceholderCase{"NoKey", "[%key%]", "", "[]"},
                    PlaceholderCase{"UserName", "by %uname%", "", "by ada"},
                    PlaceholderCase{"Date", "%date%", "", "12/22/26"},
                    PlaceholderCase{"Time", "%time% %time%", "", "08:01:02 08:01:02"},
                    PlaceholderCase{"File", "%file%", "", "demo.take"},
                    PlaceholderCase{"Path", "%path%", "", "/home/ada/Videos/demo.take.avi"},
                    PlaceholderCase{"CaseSensitive", "%KEY% %Time%", "x", "%KEY% %Time%"},
                    // Text put in for an earlier placeholder is searched for the later ones.
                    PlaceholderCase{"KeyTextIsSearchedLater", "%key%", "%date%", "12/22/26"},
                    PlaceholderCase{"LaterTextIsNotSearchedEarlier", "%uname%%key%", "", "ada"}),
    [](const auto& info) { return info.param.name; });

// The modifiers are a bit mask: 1 is Shift, 2 is Ctrl and 4 is Alt. So 7 holds all three, and they
// are written in the order Shift+Ctrl+Alt+ whatever key follows.
struct KeyCase {
    const char* name;
    uint16_t modifiers;
    uint32_t virtualKey;
    const char* shows;
};

class KeyTexts : public Notes, public testing::WithParamInterface<KeyCase> {};

TEST_P(KeyTexts, ShowModifierPrefixesThenTheKeyName) {
    ScreenNote& note = shown("key: %key%");
    heldModifiers = GetParam().modifiers;
    // False means the key is not swallowed: showing a key in a note must not keep it from the
    // program it was typed into.
    EXPECT_FALSE(notes.NoteKeyDown(GetParam().virtualKey, 1));
    EXPECT_EQ(FakeNoteWindows::of(note).displayed, GetParam().shows);
}

// For a modifier key itself, such as 16 (Shift) or 163 (right Ctrl), only the prefix is shown.
// Adding a name would repeat the modifier, as in "Shift+Shift".
INSTANTIATE_TEST_SUITE_P(Modifiers, KeyTexts,
                         testing::Values(KeyCase{"Plain", 0, 'A', "key: A"},
                                         KeyCase{"Shift", 1, 'A', "key: Shift+A"},
                                         KeyCase{"Ctrl", 2, 13, "key: Ctrl+Enter"},
                                         KeyCase{"Alt", 4, 'X', "key: Alt+X"},
                                         KeyCase{"AllInOrder", 7, 'Z', "key: Shift+Ctrl+Alt+Z"},
                                         KeyCase{"ShiftKeyItselfHasNoName", 1, 16, "key: Shift+"},
                                         KeyCase{"RightControlHasNoName", 2, 163, "key: Ctrl+"}),
                         [](const auto& info) { return info.param.name; });

TEST_F(Notes, KeyUpsAndHiddenNotesAreNotUpdated) {
    ScreenNote& note = shown("%key%");
    // Showing the note may already have started its timer, so the test counts from here.
    const int starts = FakeNoteWindows::of(note).timerStarts;
    // Bit 31 of the second argument marks a key release, which must change neither the text nor
    // the timer.
    EXPECT_FALSE(notes.NoteKeyDown('A', 1u << 31));
    EXPECT_EQ(FakeNoteWindows::of(note).displayed, "");
    notes.NoteKeyDown('B', 1);
    EXPECT_EQ(FakeNoteWindows::of(note).displayed, "B");
    EXPECT_EQ(FakeNoteWindows::of(note).timerStarts, starts + 1);  // each key restarts it
    notes.HideNote(note);
    EXPECT_FALSE(notes.NoteKeyDown('C', 1));
    // The only note with %key% is now hidden and no note has a hot key, so no reason for the hook
    // is left.
    EXPECT_FALSE(notes.NotesNeedKeyHook());
}

// passKey is a pair of bits: 1 lets the key through when it shows the note, 2 when it hides it.
// With 2, for example, the first press is swallowed (true) and the second is passed on (false).
struct HotKeyCase {
    const char* name;
    int32_t passKey;
    bool swallowOnShow;
    bool swallowOnHide;
};

class NoteHotKeys : public Notes, public testing::WithParamInterface<HotKeyCase> {};

TEST_P(NoteHotKeys, ToggleOnlyTheirNoteAndPassAsPassKeySays) {
    ScreenNote* other = notes.NewNote();
    other->att.HotKey = 'B';
    ScreenNote* note = notes.NewNote();
    note->att.HotKey = 'A';
    note->att.HotKeyMod = HotKeyCtrl;
    note->att.PassKey = GetParam().passKey;
    // Neither note has a window yet, but a hot key must work on a hidden note, so the hook is
    // needed already.
    EXPECT_TRUE(notes.NotesNeedKeyHook());
    EXPECT_FALSE(notes.NoteKeyDown('A', 1));  // without Ctrl: no match
    heldModifiers = HotKeyCtrl;
    // The same key press alternates: the first match opens the window, the next one closes it. The
    // note with hot key 'B' must stay untouched.
    EXPECT_EQ(notes.NoteKeyDown('A', 1), GetParam().swallowOnShow);
    EXPECT_TRUE(note->hasWindow());
    EXPECT_FALSE(other->hasWindow());
    EXPECT_EQ(notes.NoteKeyDown('A', 1), GetParam().swallowOnHide);
    EXPECT_FALSE(note->hasWindow());
}

INSTANTIATE_TEST_SUITE_P(PassKey, NoteHotKeys,
                         testing::Values(HotKeyCase{"Never", 0, true, true},
                                         HotKeyCase{"OnShow", 1, false, true},
                                         HotKeyCase{"OnHide", 2, true, false},
                                         HotKeyCase{"Always", 3, false, false}),
                         [](const auto& info) { return info.param.name; });

TEST_F(Notes, MovableNotesFollowTheArea) {
    ScreenNote& movable = shown("m");
    movable.att.Movable = 1;
    movable.window->moveWindow({50, 50, 250, 150});
    ScreenNote& fixed = shown("f");
    fixed.window->moveWindow({400, 400, 500, 450});
    ScreenNote* hidden = notes.NewNote();
    hidden->att.Movable = 1;
    hidden->att.PosSize = {0, 0, 10, 10};
    // The corners come in reversed and are stored in order as {100, 100, 740, 580}. With false the
    // area is only recorded and no note moves.
    EXPECT_EQ(notes.SetNoteArea({740, 580, 100, 100}, false), 0);
    EXPECT_EQ(notes.noteArea(), (NoteRect{100, 100, 740, 580}));
    // The area's corner goes from (100, 100) to (120, 90), so movable notes shift by +20 and -10:
    // 50, 50 becomes 70, 40. The return value counts moved windows, here one.
    EXPECT_EQ(notes.SetNoteArea({120, 90, 760, 570}, true), 1);
    EXPECT_EQ(movable.window->windowRect(), (NoteRect{70, 40, 270, 140}));
    EXPECT_EQ(fixed.window->windowRect(), (NoteRect{400, 400, 500, 450}));
    EXPECT_EQ(hidden->att.PosSize, (NoteRect{20, -10, 30, 0}));  // moved, but not counted
}

// A new note that would lie exactly on another is moved 8 right and 8 down until its place is
// free. The second goes from 10 to 18; the third finds both 10 and 18 taken and ends at 26.
TEST_F(Notes, IdenticalNotesCascade) {
    ScreenNote& first = shown("a");
    ScreenNote& second = shown("b");
    ScreenNote& third = shown("c");
    EXPECT_EQ(first.att.PosSize, (NoteRect{10, 10, 210, 60}));
    EXPECT_EQ(second.att.PosSize, (NoteRect{18, 18, 218, 68}));
    EXPECT_EQ(third.att.PosSize, (NoteRect{26, 26, 226, 76}));
}

TEST_F(Notes, ToggleHideAndShowKeepThePlaceAndTell) {
    ScreenNote& note = shown("x");
    // The move is made on the window alone. Hiding must copy that place into PosSize before the
    // window goes, or showing the note again would put it back at its old place.
    note.window->moveWindow({300, 200, 420, 260});
    // Drops the notifications caused by showing the note, so that the last check covers only the
    // toggles.
    changes.clear();
    EXPECT_TRUE(notes.ToggleNote(0));
    EXPECT_FALSE(note.hasWindow());
    EXPECT_EQ(note.att.PosSize, (NoteRect{300, 200, 420, 260}));
    EXPECT_TRUE(notes.ToggleNote(0));
    EXPECT_EQ(note.window->windowRect(), (NoteRect{300, 200, 420, 260}));
    EXPECT_EQ(notes.GetNumNotesVisible(), 1);
    EXPECT_FALSE(notes.ToggleNote(-1));
    EXPECT_TRUE(std::none_of(changes.begin(), changes.end(), [](bool r) { return r; }));
}

// Positions count from 0, and a negative one or one past the end changes nothing: setters return
// false, the text is empty and the window handle is 0.
TEST_F(Notes, OperationsOnBadPositionsFail) {
    shown("x");
    EXPECT_FALSE(notes.SetNoteText(1, "y"));
    EXPECT_FALSE(notes.SetNoteBackColor(-1, 0));
    EXPECT_FALSE(notes.SetNoteFontHeight(5, 12));
    EXPECT_EQ(notes.GetNoteText(3), "");
    EXPECT_FALSE(notes.IsNoteVisible(3));
    EXPECT_EQ(notes.GetNoteWindowHandle(0), 77u);
    EXPECT_EQ(notes.GetNoteWindowHandle(1), 0u);
}

TEST_F(Notes, SetTextShowsItUnexpandedAndSortFoldsCase) {
    ScreenNote& note = shown("b");
    // Both the display and the editor get the raw text; placeholders are filled in later, by the
    // timer or a key.
    notes.SetNoteText(0, "zeta %time%");
    EXPECT_EQ(FakeNoteWindows::of(note).displayed, "zeta %time%");
    EXPECT_EQ(FakeNoteWindows::of(note).editor, "zeta %time%");
    notes.NewNote()->att.setText("Alpha");
    notes.NewNote()->att.setText("beta");
    // With three notes, position 3 equals the count, and ToggleNote then sorts by text instead of
    // toggling. The order zeta, Alpha, beta becomes Alpha, beta, zeta.
    EXPECT_TRUE(notes.ToggleNote(3));  // one past the last sorts
    EXPECT_EQ(notes.GetNoteText(0), "Alpha");
    EXPECT_EQ(notes.GetNoteText(1), "beta");
    EXPECT_EQ(notes.GetNoteText(2), "zeta %time%");
}

TEST_F(Notes, DeleteAllAsksAndResetsTheDefault) {
    shown("x");
    notes.defaultNote().FrameWidth = 9;
    // A refusal must leave the list as it was. After a yes the default note is reset too, so its
    // FrameWidth goes from 9 back to 1, and the list counts as unmodified.
    answerYes = false;
    notes.DeleteAllNotes(true);
    EXPECT_EQ(notes.GetNumNotes(), 1);
    answerYes = true;
    notes.DeleteAllNotes(true);
    EXPECT_EQ(notes.GetNumNotes(), 0);
    EXPECT_EQ(notes.defaultNote().FrameWidth, 1);
    EXPECT_FALSE(notes.notesModified());
    EXPECT_EQ(changes.back(), true);
}

// Calls the timer handler directly, so no real time has to pass. TimeChk decides what a tick does:
// expand the text again for the display, or close the window.
TEST_F(Notes, TimerHidesOrRefreshes) {
    ScreenNote& clock = shown("%time%");
    clock.att.TimeChk = TimeChkRefresh;
    notes.onNoteTimer(clock);
    EXPECT_EQ(FakeNoteWindows::of(clock).displayed, "08:01:02");
    clock.att.TimeChk = TimeChkHide;
    notes.onNoteTimer(clock);
    EXPECT_FALSE(clock.hasWindow());
}

TEST_F(Notes, DuplicateCopiesEveryStoredAttributeAndShows) {
    ScreenNote& note = shown("dup");
    note.att.HotKey = 'Q';
    note.att.Timeout = 1234;
    note.att.Font.setFaceName("Serif");
    ScreenNote* copy = notes.DuplicateNote(note);
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(copy->hasWindow());
    EXPECT_EQ(copy->att.Text, "dup");
    EXPECT_EQ(copy->att.HotKey, 'Q');
    EXPECT_EQ(copy->att.Timeout, 1234);
    EXPECT_EQ(copy->att.Font, note.att.Font);
    EXPECT_EQ(copy->att.PosSize, (NoteRect{18, 18, 218, 68}));  // cascaded off the original
}

// The store is built from the folder's path, so folder must be declared before it; the store is
// then also destroyed before the folder.
class NotesRegistry : public Notes {
protected:
    zentrel::test::TempFolder folder;
    RegistryStore store{RegistryStore::filesBelow(folder.path())};
    RegistryKey key() { return *RegistryKey::create(Hive::CurrentUser, "Software\\Notes", store); }
};

TEST_F(NotesRegistry, SavingFewerNotesLeavesNoStaleSubkey) {
    for (int i = 0; i < 256; ++i) notes.NewNote()->att.setText("n" + std::to_string(i));
    RegistryKey k = key();
    ASSERT_TRUE(notes.SaveNotesToRegistry(k));
    // 256 notes give 257 subkeys, because Note000 holds the default note and the listed notes
    // start at Note001.
    EXPECT_EQ(k.subkeyNames().size(), 257u);
    // Position 255 is the last note, stored as Note256. Saving again must remove that subkey, or
    // the next read would bring the deleted note back.
    notes.DeleteNote(*notes.note(255));
    ASSERT_TRUE(notes.SaveNotesToRegistry(k));
    const auto names = k.subkeyNames();
    EXPECT_EQ(names.size(), 256u);
    EXPECT_TRUE(k.openSubkey("Note255"));
    EXPECT_FALSE(k.openSubkey("Note256"));
}

// Only "Note" in any case followed by exactly three decimal digits counts as a note's subkey.
// Note0x1 has a letter among the digits and Note1000 has four, so saving leaves both alone and
// reading ignores them.
TEST_F(NotesRegistry, StaleSubkeysGoWhateverTheirCaseAndOthersStay) {
    RegistryKey k = key();
    for (const char* name : {"note007", "NOTE256", "Note0x1", "Notes", "Note1000"}) {
        ASSERT_TRUE(k.createSubkey(name)) << name;
    }
    notes.NewNote()->att.setText("only");
    ASSERT_TRUE(notes.SaveNotesToRegistry(k));
    EXPECT_FALSE(k.openSubkey("Note007"));
    EXPECT_FALSE(k.openSubkey("Note256"));
    for (const char* name : {"Note0x1", "Notes", "Note1000"})
        EXPECT_TRUE(k.openSubkey(name)) << name;
    ScreenNotes back(environment());
    back.setWindowFactory(&windows);
    ASSERT_TRUE(back.ReadNotesFromRegistry(k));
    EXPECT_EQ(back.GetNumNotes(), 1);
}

TEST_F(NotesRegistry, RoundTripWithThePackedHotKeyValues) {
    notes.defaultNote().FontColor = 0x123456;
    ScreenNote& note = shown("reg %key%");
    note.att.HotKey = 65;
    note.att.HotKeyMod = 2;
    note.att.PassKey = 1;
    // The face name must come back as it was stored, not replaced by a font that exists on the
    // machine.
    note.att.Font.setFaceName("No Such Face On Earth");
    note.att.Font.height = -20;
    note.window->moveWindow({5, 6, 305, 106});
    ScreenNote* hidden = notes.NewNote();
    hidden->att.setText("hidden");
    RegistryKey k = key();
    ASSERT_TRUE(notes.SaveNotesToRegistry(k));
    auto sub = k.openSubkey("Note001");
    // Each value packs two fields into 16-bit halves. HotKey holds the key 65 low and the
    // modifiers 2 high, which is 131137; HotKeyMod holds the modifiers 2 low and PassKey 1 high,
    // which is 65538. Reading must split them again.
    EXPECT_EQ(sub->queryDword("HotKey"), 65u | 2u << 16);
    EXPECT_EQ(sub->queryDword("HotKeyMod"), 2u | 1u << 16);
    EXPECT_EQ(sub->queryValue("Font")->data.size(), 60u);

    ScreenNotes back(environment());
    back.setWindowFactory(&windows);
    ASSERT_TRUE(back.ReadNotesFromRegistry(k));
    ASSERT_EQ(back.GetNumNotes(), 2);
    const CNoteAtt& att = back.note(0)->att;
    EXPECT_EQ(att.Text, "reg %key%");
    EXPECT_TRUE(att.hasKeyPlaceholder);
    EXPECT_EQ(att.HotKey, 65);
    EXPECT_EQ(att.HotKeyMod, 2);
    EXPECT_EQ(att.PassKey, 1);
    EXPECT_EQ(att.Font, note.att.Font);
    EXPECT_EQ(att.PosSize, (NoteRect{5, 6, 305, 106}));
    EXPECT_TRUE(back.note(0)->hasWindow());
    EXPECT_FALSE(back.note(1)->hasWindow());
    EXPECT_EQ(back.defaultNote().FontColor, 0x123456u);
}

TEST_F(NotesRegistry, ASubkeyWithoutTextGivesADefaultHiddenNoteAndBadValuesAreSkipped) {
    RegistryKey k = key();
    k.createSubkey("Note000")->setText("Text", "");
    // This subkey has no Text, so its other values are ignored, even Visible and FrameWidth. It
    // still takes a place in the list, as a hidden note with default attributes.
    auto bad = *k.createSubkey("Note001");
    bad.setDword("Visible", 1);
    bad.setDword("FrameWidth", 6);
    auto odd = *k.createSubkey("Note002");
    odd.setText("Text", "odd");
    // Values of the wrong size or type are skipped one by one: the note keeps its text "odd",
    // while PosSize and FrameWidth stay at their defaults.
    odd.setValue("Font", RegValue::binary({1, 2, 3}));
    odd.setValue("PosSize", RegValue::binary(std::vector<uint8_t>(15, 1)));
    odd.setText("FrameWidth", "wide");
    bad.close();
    odd.close();
    ASSERT_TRUE(notes.ReadNotesFromRegistry(k));
    ASSERT_EQ(notes.GetNumNotes(), 2);
    EXPECT_FALSE(notes.note(0)->hasWindow());
    EXPECT_EQ(notes.note(0)->att.FrameWidth, 1);
    EXPECT_EQ(notes.note(1)->att.Text, "odd");
    EXPECT_EQ(notes.note(1)->att.FrameWidth, 1);
    EXPECT_EQ(notes.note(1)->att.PosSize, NoteRect{});
}

}  // namespace
}  // namespace zentrel::notes

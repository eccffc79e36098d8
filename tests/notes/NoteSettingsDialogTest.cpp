/*
 * Drives the note settings dialog through its own widgets on Qt's offscreen platform and checks
 * what reaches the note, its window and the default note. The fixture shows one note through a
 * fake window; a test opens the dialog on it, finds widgets by number, changes them and calls
 * applyValues, the step that stores the values. Enabling and mutual exclusion of widgets are
 * checked on the open dialog, stored attributes after applyValues.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>

#include "FakeNoteWindow.h"
#include "FolderResources.h"
#include "notes/CNoteSetDlg.h"
#include "notes/ScreenNotes.h"

namespace zentrel::notes {
namespace {

// Creates the one QApplication on the first call and hands out the same one afterwards.
// QApplication keeps references to argc and argv, so both are static. The platform variable must
// be set before the constructor, which reads it to choose the plugin.
QApplication& application() {
    static int argc = 1;
    static char name[] = "notes_dialog_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return new QApplication(argc, argv);
    }();
    return *app;
}

// The resource strings the dialog reads, from the program's own string table.
class Resources : public zentrel::test::FolderResources {
public:
    Resources() : FolderResources(ZENTREL_SOURCE_DIR "/resources/ui") {}
    QString string(int id) override {
        static const std::map<int, QString> strings = {
            {112, "Shift+"}, {113, "Ctrl+"}, {114, "Alt+"},  {115, "None"},  {193, "Key pressed"},
            {194, "Time"},   {195, "()"},    {205, "%key%"}, {206, "%time%"}};
        const auto found = strings.find(id);
        // An id outside the table gives a null QString, so a string the dialog newly needs has to
        // be added above.
        return found == strings.end() ? QString() : found->second;
    }
};

class NoteSettingsDialog : public ::testing::Test {
protected:
    NoteSettingsDialog() {
        application();
        // The factory has to be in place before ShowNote, which opens the note's window. The move
        // to (300, 300) then gives the note a place other than the fake's (10, 10), 200 wide and
        // 50 high.
        notes.setWindowFactory(&windows);
        note = notes.NewNote();
        note->att.setText("note");
        notes.ShowNote(*note);
        note->window->moveWindow({300, 300, 500, 350});
    }
    std::unique_ptr<CNoteSetDlg> open() {
        return std::make_unique<CNoteSetDlg>(CNoteSetDlg::Environment{resources, {}, {}}, notes,
                                             *note, nullptr);
    }
    template <typename T>
    static T* widget(CNoteSetDlg& dialog, int id) {
        // qobject_cast yields null when the number belongs to no widget or to one of another
        // class, so T must match the dialog's real widget.
        return qobject_cast<T*>(dialog.control(id));
    }

    Resources resources;
    // Declared before notes and so destroyed after it, because notes holds its address.
    test::FakeNoteWindows windows;
    ScreenNotes notes;
    ScreenNote* note = nullptr;
};

TEST_F(NoteSettingsDialog, APeriodOfTwoAndAHalfSecondsIsStoredAs2500) {
    auto dialog = open();
    ASSERT_TRUE(dialog->ok());
    widget<QCheckBox>(*dialog, 1120)->setChecked(true);
    EXPECT_TRUE(widget<QRadioButton>(*dialog, 1124)->isChecked());
    EXPECT_TRUE(widget<QLineEdit>(*dialog, 1038)->isEnabled());
    widget<QRadioButton>(*dialog, 1125)->setChecked(true);
    widget<QLineEdit>(*dialog, 1038)->setText("2.5");
    ASSERT_TRUE(dialog->applyValues());
    EXPECT_EQ(note->att.Timeout, 2500);
    EXPECT_EQ(note->att.TimeChk, TimeChkRefresh);
    widget<QCheckBox>(*dialog, 1120)->setChecked(false);
    EXPECT_FALSE(widget<QLineEdit>(*dialog, 1038)->isEnabled());
    ASSERT_TRUE(dialog->applyValues());
    // With the box cleared the stored action is 0, although the refresh button was chosen before.
    EXPECT_EQ(note->att.TimeChk, 0);
}

TEST_F(NoteSettingsDialog, PlacementNeedsAnAreaAndIsOneEdgeOnly) {
    auto without = open();
    EXPECT_FALSE(widget<QCheckBox>(*without, 1102)->isEnabled());
    EXPECT_FALSE(widget<QCheckBox>(*without, 1103)->isEnabled());
    // The dialog opened before this call had no area; a second one is opened to see the boxes
    // enabled.
    notes.SetNoteArea({100, 100, 740, 580}, false);
    auto dialog = open();
    auto* top = widget<QCheckBox>(*dialog, 1102);
    auto* bottom = widget<QCheckBox>(*dialog, 1103);
    ASSERT_TRUE(top->isEnabled());
    // click() also emits clicked(), as a user's click does, which setChecked() would not.
    top->click();
    bottom->click();
    EXPECT_FALSE(top->isChecked());
    ASSERT_TRUE(dialog->applyValues());
    // The note spans the area's width and keeps its height of 50: along the bottom that is 580 -
    // 50 = 530 to 580, along the top 100 to 150.
    EXPECT_EQ(note->window->windowRect(), (NoteRect{100, 530, 740, 580}));
    top->click();
    EXPECT_FALSE(bottom->isChecked());
    ASSERT_TRUE(dialog->applyValues());
    EXPECT_EQ(note->window->windowRect(), (NoteRect{100, 100, 740, 150}));
}

TEST_F(NoteSettingsDialog, HotKeyWithoutModifiersAndThePassChoicesFollowIt) {
    auto dialog = open();
    EXPECT_FALSE(widget<QCheckBox>(*dialog, 1122)->isEnabled());
    QTest::keyClick(widget<QLineEdit>(*dialog, 1121), Qt::Key_F5);
    EXPECT_TRUE(widget<QCheckBox>(*dialog, 1122)->isEnabled());
    EXPECT_EQ(widget<QLineEdit>(*dialog, 1121)->text(), "F5");
    widget<QCheckBox>(*dialog, 1123)->setChecked(true);
    ASSERT_TRUE(dialog->applyValues());
    // 0x74 is the virtual key code of F5, not Qt's key value, so the dialog has translated it.
    EXPECT_EQ(note->att.HotKey, 0x74);
    EXPECT_EQ(note->att.HotKeyMod, 0);
    EXPECT_EQ(note->att.PassKey, PassKeyOnHide);
    QTest::keyClick(widget<QLineEdit>(*dialog, 1121), Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(widget<QLineEdit>(*dialog, 1121)->text(), "Ctrl+A");
    QTest::keyClick(widget<QLineEdit>(*dialog, 1121), Qt::Key_Backspace);
    EXPECT_FALSE(widget<QCheckBox>(*dialog, 1123)->isEnabled());
}

TEST_F(NoteSettingsDialog, ThePickerInsertsItsPlaceholderAndMakeDefaultCopiesTheLook) {
    auto dialog = open();
    auto* picker = widget<QComboBox>(*dialog, 1127);
    // Strings 193 and 194 make the two entries, so index 1 below is "Time", whose placeholder is
    // string 206.
    ASSERT_EQ(picker->count(), 2);  // up to the "()" entry
    auto* text = widget<QPlainTextEdit>(*dialog, 1037);
    text->moveCursor(QTextCursor::End);
    picker->activated(1);
    EXPECT_EQ(text->toPlainText(), "note%time%");
    EXPECT_EQ(picker->currentIndex(), 0);
    widget<QLineEdit>(*dialog, 1105)->setText("6");
    widget<QCheckBox>(*dialog, 1108)->setChecked(true);
    ASSERT_TRUE(dialog->applyValues());
    EXPECT_EQ(note->att.Text, "note%time%");
    // Box 1108 makes the applied look the default, but the text stays with the note.
    EXPECT_EQ(notes.defaultNote().FrameWidth, 6);
    EXPECT_EQ(notes.defaultNote().Text, "");
    if (const char* shots = std::getenv("ZENTREL_NOTES_SHOTS")) {
        dialog->grab().save(QString(shots) + "/note-settings-dialog.png");
    }
}

TEST_F(NoteSettingsDialog, NumbersOutOfRangeChangeNothing) {
    auto dialog = open();
    widget<QLineEdit>(*dialog, 1105)->setText("17");
    // The text is valid and changes together with the bad width, 17 being one above the limit, so
    // a partial store would show up in it.
    widget<QPlainTextEdit>(*dialog, 1037)->setPlainText("changed");
    // The range message is a modal box: close it when it shows.
    QTimer::singleShot(0, [] {
        // Queued before applyValues because that call blocks in the box's own event loop, and the
        // timer fires inside that loop.
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* box = qobject_cast<QMessageBox*>(w)) box->accept();
        }
    });
    EXPECT_FALSE(dialog->applyValues());
    EXPECT_EQ(note->att.Text, "note");
    EXPECT_EQ(note->att.FrameWidth, 1);
}

}  // namespace
}  // namespace zentrel::notes

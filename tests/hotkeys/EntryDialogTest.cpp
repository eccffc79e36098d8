/*
 * Types synthetic keys into the hot key entry dialog and checks the key, modifiers and text it
 * gives back. The smaller tests fill a dialog, send key events to its edit field, accept it and
 * read the result. The last test takes the whole path through the property page: the live hot keys
 * are released, the modal dialog runs, the settings and button text change, and the keys are
 * grabbed again. All of it needs the offscreen application, which the fixture sets up before a
 * test builds a widget.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <set>

#include "FolderResources.h"
#include "OffscreenApplication.h"
#include "app/RecordingSettings.h"
#include "hotkeys/CHkDlg.h"
#include "hotkeys/CMyPropertyPage1.h"
#include "hotkeys/HotKeyControl.h"
#include "hotkeys/HotKeyModifiers.h"
#include "hotkeys/VirtualKeys.h"

namespace zentrel::hotkeys {
namespace {

class EntryDialog : public ::testing::Test {
protected:
    EntryDialog() : resources(ZENTREL_SOURCE_DIR "/resources/ui") { test::offscreenApplication(); }
    // The edit field is found by its object name, which is the control id written in decimal.
    QLineEdit* field(CHkDlg& dialog) {
        return dialog.findChild<QLineEdit*>(QString::number(CHkDlg::HotKeyControlId));
    }
    test::FolderResources resources;
};

TEST_F(EntryDialog, AKeyWithoutModifierBecomesCtrlShift) {
    CHkDlg dialog(resources, nullptr);
    ASSERT_TRUE(dialog.ok());
    dialog.setHotKey(vk::F1 + 1, 0);
    QTest::keyClick(field(dialog), Qt::Key_F5);
    dialog.accept();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    // Function keys are counted from F1, so F5 is F1 + 4. The F2 set at the start is replaced.
    EXPECT_EQ(dialog.key(), vk::F1 + 4);
    EXPECT_EQ(dialog.modifiers(), controlmod::Ctrl | controlmod::Shift);
    EXPECT_EQ(dialog.description(), "Ctrl+Shift+F5");
}

TEST_F(EntryDialog, DescriptionsOfTypedKeys) {
    struct Case {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        QString text;
    };
    // Shift alone gains Ctrl, as in the second case. In the third, only the keypad flag tells Num
    // 3 from the 3 of the main keys.
    for (const Case& c :
         {Case{Qt::Key_F9, Qt::ControlModifier | Qt::AltModifier, "Ctrl+Alt+F9"},
          Case{Qt::Key_A, Qt::ShiftModifier, "Ctrl+Shift+A"},
          Case{Qt::Key_3, Qt::ControlModifier | Qt::KeypadModifier, "Ctrl+Num 3"}}) {
        CHkDlg dialog(resources, nullptr);
        QTest::keyClick(field(dialog), c.key, c.modifiers);
        dialog.accept();
        EXPECT_EQ(dialog.description(), c.text);
    }
}

// Accepting without typing ends as Rejected even though a key was set. Backspace after Ctrl+F6
// counts as a change, so that dialog is Accepted with key 0, meaning no hot key.
TEST_F(EntryDialog, ConfirmingUntouchedCancelsAndClearingGivesNoKey) {
    CHkDlg untouched(resources, nullptr);
    untouched.setHotKey(vk::F1 + 1, 0);
    untouched.accept();
    EXPECT_EQ(untouched.result(), QDialog::Rejected);

    CHkDlg cleared(resources, nullptr);
    cleared.setHotKey(vk::F1 + 1, 0);
    QTest::keyClick(field(cleared), Qt::Key_F6, Qt::ControlModifier);
    QTest::keyClick(field(cleared), Qt::Key_Backspace);
    EXPECT_EQ(field(cleared)->text(), "None");
    cleared.accept();
    EXPECT_EQ(cleared.result(), QDialog::Accepted);
    EXPECT_EQ(cleared.key(), 0u);
    EXPECT_EQ(cleared.capturedKeystroke(), 0u);
    EXPECT_EQ(cleared.description(), "None");
}

// The keys are pressed and not released, and no ordinary key follows, so the text still ends in a
// plus sign.
TEST_F(EntryDialog, ModifiersShowWhileHeld) {
    CHkDlg dialog(resources, nullptr);
    QTest::keyPress(field(dialog), Qt::Key_Control, Qt::ControlModifier);
    QTest::keyPress(field(dialog), Qt::Key_Alt, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(field(dialog)->text(), "Ctrl+Alt+");
}

class RecordingGrabber : public HotKeyGrabber {
public:
    GrabResult grab(int32_t id, uint32_t, uint32_t) override {
        live.insert(id);
        return GrabResult::Registered;
    }
    void ungrab(int32_t id) override { live.erase(id); }
    // The ids grabbed at this moment, so a test can see which hot keys are live at any point.
    std::set<int32_t> live;
};
class NoHooks : public InputHooks {
public:
    void setKeyHook() override {}
    void resetKeyHook() override {}
    void setMouseHook() override {}
    void resetMouseHook() override {}
};

TEST_F(EntryDialog, ThePageEditsAHotKeyWithTheKeysOffMeanwhile) {
    RecordingSettings settings;
    settings.applyDefaults("");
    settings.LockPanDesc = "Shift+F3";
    RecordingGrabber grabber;
    HotKeyRegistrar registrar(grabber, settings, {});
    registrar.RegisterAll();
    CMyPropertyPage1 page({resources, settings, registrar, {}}, nullptr);
    ASSERT_TRUE(page.ok());
    auto* startButton = qobject_cast<QPushButton*>(page.control(1015));
    ASSERT_NE(startButton, nullptr);
    EXPECT_EQ(startButton->text(), "F2");

    std::set<int32_t> liveWhileEditing;
    // editHotKey blocks until its modal dialog closes, so the typing is queued beforehand and runs
    // inside the dialog's own event loop.
    QTimer::singleShot(0, [&] {
        liveWhileEditing = grabber.live;
        auto* dialog = qobject_cast<CHkDlg*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        QTest::keyClick(dialog->findChild<QLineEdit*>("1016"), Qt::Key_F8, Qt::AltModifier);
        dialog->accept();
    });
    page.editHotKey(1);
    // No hot key may stay grabbed while the dialog is open, or pressing one would drive the
    // recorder instead of reaching the field.
    EXPECT_TRUE(liveWhileEditing.empty());
    EXPECT_EQ(settings.StartKey, int32_t(vk::F1 + 7));
    EXPECT_EQ(settings.StartMod, int32_t(mod::Alt));
    EXPECT_EQ(settings.StartDesc, "Alt+F8");
    EXPECT_EQ(startButton->text(), "Alt+F8");
    // Id 3, the single shot key, is missing because registration only tries it and releases it
    // again.
    EXPECT_EQ(grabber.live, (std::set<int32_t>{1, 2, 4}));

    // Pan Locked follows hot key 4; the Pan Modifiers boxes set their bits.
    NoHooks hooks;
    HotKeyControl control(registrar, hooks, settings);
    // The page does not watch the settings; this callback is what brings its Pan Locked box up to
    // date after the toggle.
    control.setPanLockedChanged([&] { page.refresh(); });
    control.togglePanLocked();
    EXPECT_TRUE(qobject_cast<QCheckBox*>(page.control(1018))->isChecked());
    qobject_cast<QCheckBox*>(page.control(1014))->click();  // Alt
    // Ticking Alt puts bit 1 on top of the 6 for the other boxes, giving 7.
    EXPECT_EQ(settings.PanModifiers, 6 | 1);
    // The add-in is not loaded: the box is hidden, and a click says so.
    QString error;
    CMyPropertyPage1 second({resources, settings, registrar, [&](const QString& t) { error = t; }},
                            nullptr);
    // A child of a window that is not shown is never visible, so without this the next check would
    // pass for any box.
    second.show();
    EXPECT_FALSE(second.control(1119)->isVisible());
    // Called directly because a hidden box cannot be clicked. The box must go back to unticked and
    // the message must reach the page's callback.
    second.captureAddInClicked(true);
    EXPECT_FALSE(qobject_cast<QCheckBox*>(second.control(1119))->isChecked());
    EXPECT_EQ(error, "The capture add-in is not running.");
}

}  // namespace
}  // namespace zentrel::hotkeys

/*
 * Drives the main dialog with a recorder that only logs, to check how commands, timers and hot
 * keys turn into recorder calls and into titles, button texts and enabled pages. Messages travel
 * through a queue: a test posts one, the queue's dispatcher hands it to the dialog's onMessage,
 * and the dialog calls the recorder, which reports an end through recordingEnded. A posted message
 * has no effect until the queue is dispatched, while a real click on the stop button also acts at
 * once. Tabs, the saved window place and the Escape filter are checked on the dialog directly.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QTest>

#include "FolderResources.h"
#include "OffscreenApplication.h"
#include "app/RegisteredMessages.h"
#include "app/SettingValues.h"
#include "ui/CZentrelDlg.h"
#include "ui/EscapeFilter.h"

namespace zentrel {
namespace {

// Stands in for the engine and keeps the state as a plain number: 0 idle, 1 recording, 2 paused,
// the start modes using the same 1 and 2. Each logged call is one string, so the tests compare
// order as well as content.
class TestRecorder : public engine::RecordingControl {
public:
    bool StartRecording(engine::StartMode mode) override {
        calls.push_back("start " + std::to_string(static_cast<int>(mode)));
        if (failStart) {
            // A failed start reports its end with an empty text before it returns false, and the
            // state is left as it was.
            dialog->recordingEnded("");
            return false;
        }
        state = static_cast<int32_t>(mode);
        return true;
    }
    void StopRecording() override {
        calls.push_back("stop");
        // Cleared before the callback, so a dialog that asks for the state inside recordingEnded
        // already reads idle.
        state = 0;
        dialog->recordingEnded("7 frames recorded, 1 dropped");
    }
    // Counted apart from calls, so a test can tell the early notice from the stop that comes
    // through the queue.
    void requestStop() override { ++stopRequests; }
    void pauseRecording() override {
        calls.push_back("pause");
        state = 2;
    }
    void resumeRecording() override {
        calls.push_back("resume");
        state = 1;
    }
    void CaptureOneFrame() override { calls.push_back("single-frame"); }
    void onTimerMessage(uintptr_t wParam) override {
        calls.push_back("timer " + std::to_string(wParam));
    }
    engine::RecordingState recordingState() const override {
        return static_cast<engine::RecordingState>(state);
    }
    int32_t frameCount() const override { return 0; }

    CZentrelDlg* dialog = nullptr;
    int32_t state = 0;
    bool failStart = false;
    int stopRequests = 0;
    std::vector<std::string> calls;
};

class MainDialog : public ::testing::Test {
protected:
    MainDialog() : resources(ZENTREL_SOURCE_DIR "/resources/ui") {
        test::offscreenApplication();
        settings.applyDefaults("");
        settings.WinX = -500;
        settings.WinY = -500;
        settings.WndHide = toInt(WndHideMode::Leave);
    }

    // The recorder and the queue's dispatcher both hold a plain pointer to the newest dialog.
    // Making a second one redirects both to it, and messages may be dispatched only while that
    // dialog lives.
    std::unique_ptr<CZentrelDlg> makeDialog() {
        auto dialog = std::make_unique<CZentrelDlg>(resources, settings, queue);
        recorder.dialog = dialog.get();
        dialog->setRecorder(&recorder);
        dialog->setSingleShotMessage(RegisteredMessages::registerMessage("WM_SINGLE_SHOT"));
        queue.setDispatcher([d = dialog.get()](const WindowMessage& m) { return d->onMessage(m); });
        return dialog;
    }
    void post(uint32_t message, uintptr_t wParam = 0) {
        queue.post(WindowMessage{WindowId::MainDialog, message, wParam, 0});
        queue.dispatchPending();
    }
    static std::string text(int id) { return test::FolderResources::text(id); }
    // title, start and pause are string ids. The rows used here are 148, 124, 127 for idle, 149,
    // 123, 125 for recording and 150, 123, 126 for paused.
    static void expectRow(CZentrelDlg& d, int title, int start, int pause, bool playEnabled) {
        EXPECT_EQ(d.windowTitle().toStdString(), text(title));
        EXPECT_EQ(d.buttonText(1000).toStdString(), text(start));
        EXPECT_EQ(d.buttonText(1001).toStdString(), text(pause));
        EXPECT_EQ(d.findChild<QPushButton*>("1002")->isEnabled(), playEnabled);
        // The option pages can be changed only while idle, like the Play button.
        auto* tabs = d.findChild<QTabWidget*>("1065");
        for (int i = 0; i < tabs->count(); ++i)
            EXPECT_EQ(tabs->widget(i)->isEnabled(), playEnabled);
    }

    test::FolderResources resources;
    RecordingSettings settings;
    MessageQueue queue;
    TestRecorder recorder;
};

TEST_F(MainDialog, FollowsTheStateTableThroughStartPauseResumeStop) {
    auto d = makeDialog();
    ASSERT_TRUE(d->Create());
    expectRow(*d, 148, 124, 127, true);
    EXPECT_TRUE(d->statusText().isEmpty());

    post(msg::WM_COMMAND, 1000);
    expectRow(*d, 149, 123, 125, false);
    post(msg::WM_COMMAND, 1001);
    expectRow(*d, 150, 123, 126, false);
    post(msg::WM_COMMAND, 1001);
    expectRow(*d, 149, 123, 125, false);
    // 1000 is start and stop in one: it stops here because the dialog is not idle.
    post(msg::WM_COMMAND, 1000);
    expectRow(*d, 148, 124, 127, true);
    EXPECT_EQ(d->statusText().toStdString(), "7 frames recorded, 1 dropped");
    EXPECT_FALSE(d->findChild<QWidget*>("1075")->font().underline());
    EXPECT_EQ(recorder.calls, (std::vector<std::string>{"start 1", "pause", "resume", "stop"}));
}

TEST_F(MainDialog, AStopClickTellsTheRecorderBeforeTheCommandWaitsInTheQueue) {
    auto d = makeDialog();
    ASSERT_TRUE(d->Create());
    auto* start = d->findChild<QPushButton*>("1000");
    start->click();  // idle: the start only goes through the queue
    EXPECT_EQ(recorder.stopRequests, 0);
    queue.dispatchPending();
    queue.post(WindowMessage{WindowId::MainDialog, msg::WM_TIMER, 1, 0});  // a frame notice
    start->click();
    EXPECT_EQ(recorder.stopRequests, 1);
    EXPECT_EQ(recorder.calls, (std::vector<std::string>{"start 1"}));
    queue.dispatchPending();  // the notice ahead of it is handled first, then the stop
    EXPECT_EQ(recorder.calls, (std::vector<std::string>{"start 1", "timer 1", "stop"}));
    EXPECT_EQ(recorder.stopRequests, 1);
}

TEST_F(MainDialog, PauseWhileIdleStartsPausedAndAFailedStartReturnsToIdle) {
    auto d = makeDialog();
    ASSERT_TRUE(d->Create());
    post(msg::WM_COMMAND, 1001);
    expectRow(*d, 150, 123, 126, false);
    EXPECT_EQ(recorder.calls.back(), "start 2");
    // Stops the paused recording, so that the next 1000 is a start again.
    post(msg::WM_COMMAND, 1000);

    recorder.failStart = true;
    post(msg::WM_COMMAND, 1000);
    expectRow(*d, 148, 124, 127, true);
    EXPECT_EQ(d->recordState(), engine::RecordingState::Idle);
}

TEST_F(MainDialog, SingleShotCapturesOnlyWhilePausedAndTimersReachTheRecorder) {
    auto d = makeDialog();
    ASSERT_TRUE(d->Create());
    // Registering the same name again has to give the number the dialog was told in makeDialog.
    const uint32_t singleShot = RegisteredMessages::registerMessage("WM_SINGLE_SHOT");
    post(singleShot);
    post(msg::WM_COMMAND, 1000);
    post(singleShot);
    post(msg::WM_TIMER, 2);
    post(msg::WM_COMMAND, 1001);
    post(singleShot);
    post(msg::WM_HOTKEY, 3);
    // The single-shot message came three times, while idle, recording and paused. Only the third
    // shows here; the second single-frame is hot key 3.
    EXPECT_EQ(recorder.calls, (std::vector<std::string>{"start 1", "timer 2", "pause",
                                                        "single-frame", "single-frame"}));
}

TEST_F(MainDialog, CloseStopsTheRecordingAndExitAfterRecordingCloses) {
    auto d = makeDialog();
    ASSERT_TRUE(d->Create());
    int finished = 0;
    QObject::connect(d.get(), &QDialog::finished, [&] { ++finished; });
    post(msg::WM_COMMAND, 1000);
    post(msg::WM_COMMAND, 1113);
    EXPECT_EQ(recorder.calls, (std::vector<std::string>{"start 1", "stop"}));
    EXPECT_EQ(finished, 1);

    // The first dialog is still alive, but the recorder and the queue now point to this one.
    auto e = makeDialog();
    ASSERT_TRUE(e->Create());
    settings.ExitAfterRecording = 1;
    finished = 0;
    QObject::connect(e.get(), &QDialog::finished, [&] { ++finished; });
    post(msg::WM_COMMAND, 1000);
    post(msg::WM_COMMAND, 1000);  // the stop posts the close request; dispatch runs it
    queue.dispatchPending();
    EXPECT_EQ(finished, 1);
}

TEST_F(MainDialog, TabsHiddenFromTheCommandLineAndTheLastTabStays) {
    settings.HiddenTabs[1] = settings.HiddenTabs[3] = 1;
    auto d = makeDialog();
    ASSERT_TRUE(d->Create());
    auto* tabs = d->findChild<QTabWidget*>("1065");
    ASSERT_EQ(tabs->count(), 3);
    // Hiding 1 and 3 of the five pages leaves 0, 2 and 4, whose titles are 141, 143 and 169.
    EXPECT_EQ(tabs->tabText(0).toStdString(), text(141));
    EXPECT_EQ(tabs->tabText(1).toStdString(), text(143));
    EXPECT_EQ(tabs->tabText(2).toStdString(), text(169));
    // With three tabs the valid positions are 0 to 2, so both calls are ignored.
    d->DeleteTab(3);
    d->DeleteTab(-1);
    EXPECT_EQ(tabs->count(), 3);
    d->ActivateTab(2);
    EXPECT_EQ(tabs->currentIndex(), 2);
    d->DeleteTab(2);
    EXPECT_EQ(tabs->currentIndex(), 0);
    // Two tabs are left here: the first call takes one, the second is refused because a last tab
    // has to stay.
    d->DeleteTab(0);
    d->DeleteTab(0);
    EXPECT_EQ(tabs->count(), 1);
    d->ActivateTab(0);
    EXPECT_EQ(tabs->count(), 1);

    d->RestoreAllTabs();
    ASSERT_EQ(tabs->count(), 5);
    EXPECT_EQ(tabs->tabText(1).toStdString(), text(142));
    EXPECT_EQ(tabs->currentIndex(), 0);
    // The pages are the ones the dialog made first: none was lost with its tab.
    QWidget* first = tabs->widget(1);
    d->DeleteTab(1);
    d->RestoreAllTabs();
    EXPECT_EQ(tabs->widget(1), first);
}

TEST_F(MainDialog, SavedPositionIsPulledBackOntoTheDesktop) {
    settings.WinX = 5000;
    settings.WinY = 0;
    auto d = makeDialog();
    ASSERT_TRUE(d->Create());
    const QRect desktop = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_EQ(d->x() + d->width(), desktop.width());
    // A saved top of 0 comes out as 1.
    EXPECT_EQ(d->y(), 1);
}

// The window's corner is kept for the next start, unless the window never had a place of its
// own (a run started hidden and closed by a script): the saved place then stays.
TEST_F(MainDialog, CloseKeepsThePositionOnlyOfAWindowThatWasShown) {
    settings.WinX = -1000;
    settings.WinY = -1000;
    {
        auto d = makeDialog();
        ASSERT_TRUE(d->Create());
        post(msg::WM_CLOSE);
        EXPECT_EQ(settings.WinX, -1000);
        EXPECT_EQ(settings.WinY, -1000);
    }
    auto d = makeDialog();
    ASSERT_TRUE(d->Create());
    d->show();
    d->move(120, 90);
    post(msg::WM_CLOSE);
    EXPECT_EQ(settings.WinX, d->pos().x());
    EXPECT_EQ(settings.WinY, d->pos().y());
    EXPECT_NE(settings.WinX, -1000);
}

TEST_F(MainDialog, MissingTemplateFailsTheCreate) {
    test::FolderResources empty("/nonexistent");
    CZentrelDlg d(empty, settings, queue);
    EXPECT_FALSE(d.Create());
}

// Escape and Enter never close: a plain dialog closes on Escape, under the filter it does not.
TEST_F(MainDialog, EscapeIsSwallowedForEveryWindowEnterDoesNothing) {
    // Without the filter Escape closes the dialog, which shows that the key arrives and that the
    // filter makes the difference below.
    QDialog plain;
    plain.show();
    QTest::keyClick(&plain, Qt::Key_Escape);
    EXPECT_FALSE(plain.isVisible());

    EscapeFilter filter;
    test::offscreenApplication().installEventFilter(&filter);
    plain.show();
    QTest::keyClick(&plain, Qt::Key_Escape);
    EXPECT_TRUE(plain.isVisible());

    auto d = makeDialog();
    ASSERT_TRUE(d->Create());
    d->show();
    QTest::keyClick(d.get(), Qt::Key_Return);
    QTest::keyClick(d.get(), Qt::Key_Escape);
    EXPECT_TRUE(d->isVisible());
    // The application outlives this test, so the filter comes off before other tests send keys.
    test::offscreenApplication().removeEventFilter(&filter);
}

}  // namespace
}  // namespace zentrel

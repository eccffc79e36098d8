/*
 * Runs whole program sessions on an offscreen display: first from command line to exit code, then
 * step by step on the real recorder with a fake screen, timer and output file. In the second half
 * messages are posted to the session's queue and dispatched by hand, go through the router to the
 * dialog, and reach the recorder from there; its notices come back over the same queue. Tests
 * therefore have to dispatch after each step before they look at states, captions or the event
 * log.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QTimer>
#include <cstring>
#include <filesystem>
#include <thread>

#include "EngineFakes.h"
#include "FolderResources.h"
#include "OffscreenApplication.h"
#include "TempFolder.h"
#include "XcursorBytes.h"
#include "app/RegisteredMessages.h"
#include "app/SettingValues.h"
#include "session/ProgramSession.h"

namespace zentrel {
namespace {

// Closes the main window the way the window manager would, once the loop runs.
void closeMainWindowSoon() {
    // The session's run blocks in the event loop, so the closing is queued beforehand and happens
    // once the loop turns.
    QTimer::singleShot(0, [] {
        // The window is made inside the run and the test holds no pointer to it, so it is searched
        // for among the top-level widgets.
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (qobject_cast<CZentrelDlg*>(w)) w->close();
        }
    });
}

class Run : public ::testing::Test {
protected:
    Run() : resources(ZENTREL_SOURCE_DIR "/resources/ui") {
        // The application has to exist before a session can build its window.
        test::offscreenApplication();
        settings.applyDefaults("");
    }
    // The environment refers to the fixture's settings, so a test can read from them afterwards
    // what the run has changed.
    ProgramSession::Outcome run(const std::vector<std::string>& args) {
        ProgramSession::Environment environment{settings, resources};
        return ProgramSession(environment).run(args);
    }
    RecordingSettings settings;
    test::FolderResources resources;
};

TEST_F(Run, AppliesTheCommandLineAndEndsWhenTheWindowCloses) {
    settings.RecordAtStart = 1;  // left from nowhere: the run starts from 0
    settings.WinX = 40;
    settings.WinY = 30;
    closeMainWindowSoon();
    // "-height" comes without a number and gives 0. "-f15" sets both the recording and the
    // playback rate, "-a" takes the next argument as the file name, and "-t2" hides the tab with
    // index 2.
    EXPECT_EQ(run({"-x100", "-y50", "-w640", "-height", "-f15", "-a", "out.avi", "-t2"}),
              ProgramSession::Outcome::Closed);
    EXPECT_EQ(settings.RecordAtStart, 0);
    EXPECT_EQ(settings.StartX, 100);
    EXPECT_EQ(settings.StartY, 50);
    EXPECT_EQ(settings.Width, 640);
    EXPECT_EQ(settings.Height, 0);
    EXPECT_EQ(settings.FPS, 15.0);
    EXPECT_EQ(settings.FPSPlay, 15.0);
    // No launch directory was given, so the relative name stays as typed.
    EXPECT_EQ(settings.AVIFileName, "out.avi");
    EXPECT_EQ(settings.HiddenTabs[2], 1);
    // The window's place is kept for the next run.
    EXPECT_EQ(settings.WinX, 40);
    EXPECT_EQ(settings.WinY, 30);
}

TEST_F(Run, RelativeFileNamesAreTakenFromTheLaunchDirectory) {
    ProgramSession::Environment environment{settings, resources};
    environment.launchDirectory = "/home/someone/videos";
    closeMainWindowSoon();
    ProgramSession(environment).run({"-a", "take.avi"});
    EXPECT_EQ(settings.AVIFileName, "/home/someone/videos/take.avi");
    // The first timer was used up by the first run; without a new one this run would not end.
    closeMainWindowSoon();
    ProgramSession(environment).run({"-a", "/tmp/abs.avi"});
    EXPECT_EQ(settings.AVIFileName, "/tmp/abs.avi");
}

// The cursor scheme the start-up read reaches the recorder: the user's arrow is drawn in place
// of the display's.
TEST_F(Run, RecordingsDrawTheUsersCursorsGivenAtStartUp) {
    zentrel::test::TempFolder folder;
    const std::string dir = folder.text();
    engine::test::writeXcursor(dir + "/arrow", {{24, 2, 2, 1, 1, 0xFFABCDEF}});
    // The loader asks for each cursor by its value name. Only Arrow gets a file; for the others
    // nullopt says that the user has set none.
    engine::CustomCursorTable cursors;
    cursors.load([&](const std::string& value) -> std::optional<std::string> {
        if (value == "Arrow") return dir + "/arrow";
        return std::nullopt;
    });
    engine::test::FakePlatform platform;
    CursorImage displayArrow;
    displayArrow.width = 2;
    displayArrow.height = 2;
    displayArrow.name = "left_ptr";
    // A colour different from the custom arrow's, so that the pixel read at the end tells which of
    // the two was drawn.
    displayArrow.argb.assign(4, 0xFF111111);
    platform.pointerSource.cursor = displayArrow;
    // The pointer is at (5, 5) and the custom hot spot at (1, 1), so the top left corner of the
    // arrow lands on (4, 4).
    platform.pointerSource.state = PointerState{5, 5, false, false, 0};
    settings.Width = 16;
    settings.Height = 16;
    // Uncompressed frames, so that the bytes of a chunk can be read directly as pixels.
    settings.Compressor = makeFourCC("DIB ");
    settings.AVIFileName = dir + "/r.avi";

    ProgramSession::Environment environment{settings, resources};
    environment.platform = &platform;
    environment.customCursors = &cursors;
    ProgramSession session(environment);
    // "-rec" has the recording running by the time the loop turns; one tick of the fake timer then
    // gives one frame before the window closes.
    QTimer::singleShot(0, [&] {
        platform.timerSource.fire();
        closeMainWindowSoon();
    });
    EXPECT_EQ(session.run({"-rec"}), ProgramSession::Outcome::Closed);
    ASSERT_GE(platform.log->chunks.size(), 1u);
    uint32_t pixel = 0;  // (4, 4) of the bottom-up 16 x 16 frame: the custom hot spot is (1, 1)
    // Rows are stored from the bottom up, 16 pixels of 4 bytes each, or 64 bytes. Row 4 from the
    // top is row 15 - 4 = 11 of the data, so the pixel starts at byte 11 * 64 + 4 * 4 = 720.
    std::memcpy(&pixel, platform.log->chunks[0].data.data() + size_t(15 - 4) * 64 + 4 * 4, 4);
    // The mask drops the top byte, which is no part of the colour.
    EXPECT_EQ(pixel & 0xFFFFFF, 0xABCDEFu);
}

// An installer runs "-regonly" unattended: the answer goes to the terminal, never to a box,
// and a registration that could not be done is not reported as done.
TEST_F(Run, RegisterOnlyEndsBeforeAnyWindowAndSaysWhyOnTheTerminal) {
    std::vector<std::string> told;
    ProgramSession::Environment environment{settings, resources};
    // Catches what would otherwise be shown to the user in a box; the list has to stay empty.
    environment.messageSink = [&](const std::string& text) { told.push_back(text); };
    ::testing::internal::CaptureStderr();
    // The environment has no registerAutomation here, which must count as a failure and not as
    // nothing to do.
    EXPECT_EQ(ProgramSession(environment).run({"-regonly"}),
              ProgramSession::Outcome::RegisterFailed);
    const std::string terminal = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(QApplication::topLevelWidgets().isEmpty());
    EXPECT_TRUE(told.empty());
    EXPECT_NE(terminal.find("-regonly"), std::string::npos);
}

TEST_F(Run, RegisterOnlyTellsWhatTheRegistrationDid) {
    // The outcome has to follow what the callback returns, and the callback must run exactly once
    // in both cases.
    for (const bool registered : {true, false}) {
        int calls = 0;
        ProgramSession::Environment environment{settings, resources};
        environment.registerAutomation = [&] {
            ++calls;
            return registered;
        };
        EXPECT_EQ(ProgramSession(environment).run({"-regonly"}),
                  registered ? ProgramSession::Outcome::RegisterOnly
                             : ProgramSession::Outcome::RegisterFailed);
        EXPECT_EQ(calls, 1);
        EXPECT_TRUE(QApplication::topLevelWidgets().isEmpty());
    }
}

TEST_F(Run, AMissingTemplateEndsTheRun) {
    // A folder without templates means that the main window cannot be built. No closing is queued
    // here, as the run has to end before it reaches the event loop.
    test::FolderResources none("/nonexistent");
    ProgramSession::Environment environment{settings, none};
    EXPECT_EQ(ProgramSession(environment).run({}), ProgramSession::Outcome::NoWindow);
}

// The dialog on the real recorder with a fake screen, timer and file, wired by the session:
// the frame notices make the round trip through the queue and the router, the end of the
// recording comes back to the dialog, and the recorder's events tell it all in order.
class SessionOnRecorder : public ::testing::Test {
protected:
    SessionOnRecorder() {
        test::offscreenApplication();
        settings.applyDefaults("");
        settings.WinX = -500;
        settings.WinY = -500;
        settings.WndHide = toInt(WndHideMode::Leave);
        settings.AVIFileName = (dir.path() / "take.avi").string();
        settings.Width = 64;
        settings.Height = 48;
        settings.Compressor = makeFourCC("DIB ");
        ProgramSession::Environment environment{settings, resources};
        environment.platform = &platform;
        environment.messageSink = [this](const std::string& text) { messages.push_back(text); };
        // The session is taken through its start in single steps instead of by run(), so that the
        // tests keep control of the loop. The recorder is built before the dialog is created.
        session = std::make_unique<ProgramSession>(environment);
        // An empty result means that the command line gives no reason to end the run at once.
        EXPECT_FALSE(session->applyCommandLine({}));
        session->buildRecorder();
        EXPECT_TRUE(session->dialog().Create());
        // Each event is logged as one number, its kind times 100 plus the frame count, so that
        // order and counts compare as a plain list. This is unambiguous below 100 frames.
        events = session->recorderEvents().subscribe([this](const RecorderEvent& e) {
            log.push_back(static_cast<int>(e.kind) * 100 + e.frameCount);
        });
    }
    // Does what a click on a button does: the command goes through the queue and the router and
    // not straight to the dialog.
    void command(int id) {
        session->queue().post(
            WindowMessage{WindowId::MainDialog, msg::WM_COMMAND, uintptr_t(id), 0});
        session->queue().dispatchPending();
    }
    // The tick's notices, then the writer thread's report once it has written the frame.
    void tick() {
        // The assertions in this helper leave only the helper when they fail; the calling test
        // goes on.
        ASSERT_TRUE(platform.timerSource.fire());
        session->queue().dispatchPending();
        auto* recorder = dynamic_cast<engine::Recorder*>(session->recorder());
        ASSERT_NE(recorder, nullptr);
        // The frame is written on another thread. Waiting for it makes sure that its report is in
        // the queue before the second dispatch.
        recorder->waitForWriter();
        session->queue().dispatchPending();
    }
    static int event(RecorderEventKind kind, int frames) {
        return static_cast<int>(kind) * 100 + frames;
    }

    // Members are destroyed in reverse order: the subscription ends before the session it listens
    // to, and the session before the platform, settings and resources it uses.
    zentrel::test::TempFolder dir;
    test::FolderResources resources{ZENTREL_SOURCE_DIR "/resources/ui"};
    RecordingSettings settings;
    engine::test::FakePlatform platform;
    std::unique_ptr<ProgramSession> session;
    Subscription events;
    std::vector<int> log;
    std::vector<std::string> messages;
};

TEST_F(SessionOnRecorder, FramesRoundTripAndTheResultLineComesBack) {
    CZentrelDlg& dialog = session->dialog();
    // Button 1000 both starts and stops, depending on the state, and 1001 pauses. The caption of
    // 1000 changes with the state.
    command(1000);
    EXPECT_EQ(dialog.recordState(), engine::RecordingState::Recording);
    EXPECT_EQ(dialog.buttonText(1000).toStdString(), test::FolderResources::text(123));
    for (int i = 0; i < 3; ++i) tick();
    command(1001);
    EXPECT_EQ(dialog.recordState(), engine::RecordingState::Paused);
    session->queue().post(WindowMessage{
        WindowId::MainDialog, RegisteredMessages::registerMessage("WM_SINGLE_SHOT"), 0, 0});
    // Registering the same name again gives the same number. The dialog learns it only after the
    // message was posted, which is early enough because nothing has been dispatched yet.
    dialog.setSingleShotMessage(RegisteredMessages::registerMessage("WM_SINGLE_SHOT"));
    session->queue().dispatchPending();
    // Stopping has to finish the single shot's frame first; it is the fourth in the counts below.
    command(1000);
    EXPECT_EQ(dialog.recordState(), engine::RecordingState::Idle);
    EXPECT_EQ(dialog.buttonText(1000).toStdString(), test::FolderResources::text(124));
    // The counts, and below them where the recording went.
    EXPECT_EQ(dialog.statusText().toStdString(),
              "4 frames recorded, 0 dropped\nSaved as " + (dir.path() / "take0001.avi").string());
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "take0001.avi"));
    using K = RecorderEventKind;
    // The single shot's frame comes after Paused without a new Started: a paused recording takes
    // it and stays paused.
    EXPECT_EQ(log, (std::vector<int>{event(K::Started, 0), event(K::FrameWritten, 1),
                                     event(K::FrameWritten, 2), event(K::FrameWritten, 3),
                                     event(K::Paused, 3), event(K::FrameWritten, 4),
                                     event(K::Stopped, 4)}));
}

TEST_F(SessionOnRecorder, TheRecordersOwnStopGoesThroughTheStartCommand) {
    command(1000);
    tick();
    // Only puts the request in the queue; the recording goes on until the dispatch on the next
    // line.
    session->postStopRequest();
    session->queue().dispatchPending();
    EXPECT_EQ(session->dialog().recordState(), engine::RecordingState::Idle);
    EXPECT_EQ(session->dialog().buttonText(1001).toStdString(), test::FolderResources::text(127));
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back(), event(RecorderEventKind::Stopped, 1));
}

TEST_F(SessionOnRecorder, AFailedStartLeavesTheDialogIdleAndTellsNoEvent) {
    // The output file cannot be created, so the start fails after the command has reached the
    // dialog. The user gets one message, and no Started event may be told for a recording that did
    // not begin.
    platform.outputFails = true;
    command(1000);
    EXPECT_EQ(session->dialog().recordState(), engine::RecordingState::Idle);
    EXPECT_EQ(session->dialog().buttonText(1000).toStdString(), test::FolderResources::text(124));
    EXPECT_TRUE(session->dialog().statusText().isEmpty());
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("Cannot create"), std::string::npos);
    EXPECT_TRUE(log.empty());
}

// A later part takes its messages by registering: it sees its own, and the dialog still gets
// what that part passes on.
TEST_F(SessionOnRecorder, ARegisteredHandlerTakesItsMessagesBeforeTheDialog) {
    std::vector<uintptr_t> seen;
    // The handler's answer decides the message's fate: a value means it is dealt with, nullopt
    // hands it on to the dialog.
    Subscription hotKeys = session->router().handleMessage(
        msg::WM_HOTKEY, [&](const WindowMessage& m) -> std::optional<intptr_t> {
            seen.push_back(m.wParam);
            if (m.wParam == 4) return 0;  // its own key
            return std::nullopt;
        });
    session->queue().post(WindowMessage{WindowId::MainDialog, msg::WM_HOTKEY, 4, 0});
    // A pressed hot key carries its key (F2) and modifiers.
    session->queue().post(WindowMessage{WindowId::MainDialog, msg::WM_HOTKEY, 1, 0x710000});
    session->queue().dispatchPending();
    // The start itself runs after the hot-key message, as a Start command of its own.
    session->queue().dispatchPending();
    // The handler saw both messages, though it kept only the 4.
    EXPECT_EQ(seen, (std::vector<uintptr_t>{4, 1}));
    EXPECT_EQ(session->dialog().recordState(),
              engine::RecordingState::Recording);  // hot key 1 reached the dialog's Start
    // The recording is running, so this command stops it before the session is taken down.
    command(1000);
}

TEST_F(SessionOnRecorder, TheEventLoopDrainsTheQueue) {
    // The message is posted from another thread and nothing is dispatched by hand, so the post
    // itself has to get the event loop of the main thread to empty the queue.
    std::thread([this] {
        session->queue().post(WindowMessage{WindowId::MainDialog, msg::WM_COMMAND, 1000, 0});
    }).join();
    // The number of rounds is limited, so a message that does not arrive fails the check below
    // instead of hanging the test.
    for (int i = 0; i < 100 && session->dialog().recordState() == engine::RecordingState::Idle;
         ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    EXPECT_EQ(session->dialog().recordState(), engine::RecordingState::Recording);
    command(1000);
}

TEST_F(SessionOnRecorder, TheFrameRateReportGoesToTheUser) {
    engine::FrameRateReport report;
    // The numbers fit together: 30 frames in 4 seconds are 7.5 per second, and 30 written plus 70
    // dropped are the 100 that 25 per second would give. Rates are shown with two decimals, the
    // time with one.
    report.requestedFps = 25;
    report.achievedFps = 7.5;
    report.framesWritten = 30;
    report.dropCount = 70;
    report.elapsedSeconds = 4;
    session->showFrameRateReport(report);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("Requested: 25.00 frames per second"), std::string::npos);
    EXPECT_NE(messages[0].find("Achieved: 7.50 frames per second"), std::string::npos);
    EXPECT_NE(messages[0].find("Frames written: 30, dropped: 70, in 4.0 seconds"),
              std::string::npos);
}

}  // namespace
}  // namespace zentrel

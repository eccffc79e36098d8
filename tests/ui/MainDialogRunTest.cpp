/*
 * Checks a whole program run, from a list of arguments to the Outcome it returns, on Qt's
 * offscreen platform. The run blocks in its event loop, so a test first queues the closing of the
 * main window, then calls run, then reads what is left in the settings object it shares with the
 * run. One case also puts in a fake platform and a cursor table and looks at a pixel of the
 * recorded frame.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QTimer>
#include <cstring>
#include <filesystem>

#include "EngineFakes.h"
#include "FolderResources.h"
#include "TempFolder.h"
#include "XcursorBytes.h"
#include "ui/CZentrelDlg.h"
#include "ui/MainDialogRun.h"

namespace zentrel {
namespace {

// The platform is set before the application is constructed, since Qt picks its plugin then. argc
// and argv are static because QApplication keeps referring to them, and the application is made
// once and reused.
QApplication& application() {
    static int argc = 1;
    static char name[] = "ui_run_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return new QApplication(argc, argv);
    }();
    return *app;
}

// Closes the main window the way the window manager would, once the loop runs.
void closeMainWindowSoon() {
    // The zero timer fires only once an event loop runs, so this has to be called before the run,
    // and again for a second run.
    QTimer::singleShot(0, [] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (qobject_cast<CZentrelDlg*>(w)) w->close();
        }
    });
}

class Run : public ::testing::Test {
protected:
    Run() : resources(ZENTREL_SOURCE_DIR "/resources/ui") {
        application();
        settings.applyDefaults("");
    }
    MainDialogRun::Outcome run(const std::vector<std::string>& args) {
        MainDialogRun::Environment environment{settings, resources};
        return MainDialogRun::run(args, environment);
    }
    RecordingSettings settings;
    test::FolderResources resources;
};

TEST_F(Run, AppliesTheCommandLineAndEndsWhenTheWindowCloses) {
    settings.RecordAtStart = 1;  // left from nowhere: the run starts from 0
    settings.WinX = 40;
    settings.WinY = 30;
    closeMainWindowSoon();
    EXPECT_EQ(run({"-x100", "-y50", "-w640", "-height", "-f15", "-a", "out.avi", "-t2"}),
              MainDialogRun::Outcome::Closed);
    EXPECT_EQ(settings.RecordAtStart, 0);
    EXPECT_EQ(settings.StartX, 100);
    EXPECT_EQ(settings.StartY, 50);
    EXPECT_EQ(settings.Width, 640);
    // -height has no digits after it, and the height comes out as 0.
    EXPECT_EQ(settings.Height, 0);
    EXPECT_EQ(settings.FPS, 15.0);
    EXPECT_EQ(settings.FPSPlay, 15.0);
    EXPECT_EQ(settings.AVIFileName, "out.avi");
    EXPECT_EQ(settings.HiddenTabs[2], 1);
    // The window's place is kept for the next run.
    EXPECT_EQ(settings.WinX, 40);
    EXPECT_EQ(settings.WinY, 30);
}

TEST_F(Run, RelativeFileNamesAreTakenFromTheLaunchDirectory) {
    MainDialogRun::Environment environment{settings, resources};
    environment.launchDirectory = "/home/someone/videos";
    closeMainWindowSoon();
    MainDialogRun::run({"-a", "take.avi"}, environment);
    EXPECT_EQ(settings.AVIFileName, "/home/someone/videos/take.avi");
    closeMainWindowSoon();
    MainDialogRun::run({"-a", "/tmp/abs.avi"}, environment);
    EXPECT_EQ(settings.AVIFileName, "/tmp/abs.avi");
}

// The cursor scheme the start-up read reaches the recorder: the user's arrow is drawn in place
// of the display's.
TEST_F(Run, RecordingsDrawTheUsersCursorsGivenAtStartUp) {
    zentrel::test::TempFolder folder;
    const std::string dir = folder.text();
    engine::test::writeXcursor(dir + "/arrow", {{24, 2, 2, 1, 1, 0xFFABCDEF}});
    engine::CustomCursorTable cursors;
    cursors.load([&](const std::string& value) -> std::optional<std::string> {
        if (value == "Arrow") return dir + "/arrow";
        return std::nullopt;
    });
    engine::test::FakePlatform platform;
    engine::CursorImage displayArrow;
    displayArrow.width = 2;
    displayArrow.height = 2;
    displayArrow.name = "left_ptr";
    displayArrow.argb.assign(4, 0xFF111111);
    platform.pointerSource.cursor = displayArrow;
    // With the hot spot (1, 1), a pointer at (5, 5) puts the custom image's top left corner at (4,
    // 4), the pixel read below.
    platform.pointerSource.state = engine::PointerState{5, 5, false, false, 0};
    settings.Width = 16;
    settings.Height = 16;
    settings.Compressor = fourCC("DIB ");
    settings.AVIFileName = dir + "/r.avi";

    MainDialogRun::Environment environment{settings, resources};
    environment.platform = &platform;
    environment.customCursors = &cursors;
    // The tick is fired from inside the run's loop; the close is queued only after it, so a frame
    // is captured first.
    QTimer::singleShot(0, [&] {
        platform.timerSource.fire();
        closeMainWindowSoon();
    });
    EXPECT_EQ(MainDialogRun::run({"-rec"}, environment), MainDialogRun::Outcome::Closed);
    ASSERT_GE(platform.log->chunks.size(), 1u);
    uint32_t pixel = 0;  // (4, 4) of the bottom-up 16 x 16 frame: the custom hot spot is (1, 1)
    // Rows are 16 * 4 = 64 bytes and the last one comes first: (15 - 4) * 64 + 4 * 4 = 720.
    std::memcpy(&pixel, platform.log->chunks[0].data.data() + size_t(15 - 4) * 64 + 4 * 4, 4);
    EXPECT_EQ(pixel & 0xFFFFFF, 0xABCDEFu);
}

TEST_F(Run, RegisterOnlyEndsBeforeAnyWindow) {
    EXPECT_EQ(run({"-regonly"}), MainDialogRun::Outcome::RegisterOnly);
    // Looks at the whole process, so it also needs earlier runs to have left no window behind.
    EXPECT_TRUE(QApplication::topLevelWidgets().isEmpty());
}

TEST_F(Run, AMissingTemplateEndsTheRun) {
    test::FolderResources none("/nonexistent");
    MainDialogRun::Environment environment{settings, none};
    EXPECT_EQ(MainDialogRun::run({}, environment), MainDialogRun::Outcome::NoWindow);
}

}  // namespace
}  // namespace zentrel

#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>

#include "CZentrelDlg.h"
#include "FolderResources.h"
#include "MainDialogRun.h"

namespace zentrel {
namespace {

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

TEST_F(Run, RegisterOnlyEndsBeforeAnyWindow) {
    EXPECT_EQ(run({"-regonly"}), MainDialogRun::Outcome::RegisterOnly);
    EXPECT_TRUE(QApplication::topLevelWidgets().isEmpty());
}

TEST_F(Run, AMissingTemplateEndsTheRun) {
    test::FolderResources none("/nonexistent");
    MainDialogRun::Environment environment{settings, none};
    EXPECT_EQ(MainDialogRun::run({}, environment), MainDialogRun::Outcome::NoWindow);
}

}  // namespace
}  // namespace zentrel

/*
 * Checks the two adapters through which the recording engine and the dialog reach the settings
 * record. Each is built on a record and works on that record, not on a copy: values are read from
 * it when asked for, and stored values appear in it at once. The engine's adapter also turns
 * integer fields into the engine's own types.
 */
#include <gtest/gtest.h>

#include "app/SettingsDialogAccess.h"
#include "app/SettingsRecorderAccess.h"

using namespace zentrel;

namespace {

TEST(SettingsRecorderAccess, HandsTheEngineTheRecordsCurrentValues) {
    RecordingSettings s;
    s.applyDefaults("/docs");
    s.Width = 640;
    s.FPS = 7.5;
    s.FPSPlay = 15.0;
    s.Compressor = fourCC("MSVC");
    s.IncFilename = 0;
    s.RecSound = 1;
    s.WndHide = 1050;
    s.ExitAfterRecording = 1;
    // Zero differs from the default of 6, so the check below shows that "no modifier" is passed on
    // as it is.
    s.PanModifiers = 0;
    s.RClickColor = 0x00ff00;
    SettingsRecorderAccess access(s);
    engine::StartSettings start = access.startSettings();
    EXPECT_EQ(start.aviFileName, "/docs/clip.avi");
    EXPECT_FALSE(start.incFilename);
    EXPECT_EQ(start.width, 640);
    // The height was not changed above, so the default comes through.
    EXPECT_EQ(start.height, 240);
    EXPECT_EQ(start.fps, 7.5);
    EXPECT_EQ(start.fpsPlay, 15.0);
    EXPECT_EQ(start.compressor, fourCC("MSVC"));
    EXPECT_EQ(start.compress, 75);
    EXPECT_TRUE(start.recSound);
    EXPECT_EQ(start.wndHide, 1050);
    EXPECT_TRUE(start.exitAfterRecording);

    engine::CaptureSettings capture = access.captureSettings();
    EXPECT_EQ(capture.panModifiers, 0u);
    EXPECT_EQ(capture.rClickColor, 0x00ff00u);
    EXPECT_EQ(capture.lClickColor, 255u);
    EXPECT_TRUE(capture.recordCursor);
    EXPECT_EQ(capture.starSize, 6);

    // Panning and numbered names land in the record itself.
    access.storeStartPosition(-20, 35);
    access.storeAviFileName("/docs/clip-3.avi");
    EXPECT_EQ(s.StartX, -20);
    EXPECT_EQ(s.StartY, 35);
    EXPECT_EQ(s.AVIFileName, "/docs/clip-3.avi");
    s.StarSize = 12;
    // A new call sees the new size, so the adapter must not cache the values it handed out
    // earlier.
    EXPECT_EQ(access.captureSettings().starSize, 12);
}

TEST(SettingsDialogAccess, ReadsAndStoresTheWindowFields) {
    RecordingSettings s;
    s.HiddenTabs[1] = 1;
    s.HiddenTabs[3] = 1;
    SettingsDialogAccess access(s);
    EXPECT_EQ(access.winX(), -1000);
    access.storeWindowPosition(100, 200);
    EXPECT_EQ(s.WinX, 100);
    EXPECT_EQ(s.WinY, 200);
    // The six elements not listed are false, matching the untouched tabs.
    std::array<bool, 10> tabs{false, true, false, true};
    EXPECT_EQ(access.hiddenTabs(), tabs);
    // The record's initial value, present without a call to applyDefaults.
    EXPECT_EQ(access.wndHide(), 1048);
}

}  // namespace

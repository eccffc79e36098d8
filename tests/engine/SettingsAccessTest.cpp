// The recorder reads the settings record field by field; a swapped or missed field shows here.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <set>

#include "TempFolder.h"
#include "XcursorBytes.h"
#include "app/SettingsTable.h"
#include "engine/CustomCursorLoader.h"
#include "engine/RecorderTypes.h"
#include "engine/SettingsRecordAccess.h"
#include "registry/RegistryKey.h"

using namespace zentrel;
using namespace zentrel::engine;

// Checks the layer that turns the flat settings record into the start and capture structs the
// recorder reads. One test fills a record by hand and reads it back through the access object,
// then writes through that object and looks in the record. The next two compare the bound names
// and the default values with the settings table. The last loads custom cursors from a registry
// store kept in a temporary folder, before and after the user's key exists.
TEST(SettingsRecordAccessTest, ReadsEveryFieldTheRecorderUsesAndWritesThePannedPosition) {
    RecordingSettings s;
    // Defaults go in first, so that the values set below are the ones the access object finds.
    s.applyDefaults("");
    s.AVIFileName = "/tmp/x.avi";
    s.IncFilename = 0;
    s.Width = 640;
    s.Height = 480;
    // The two rates differ, as do width and height and the start coordinates, so reading one field
    // for its neighbour fails a check.
    s.FPS = 15;
    s.FPSPlay = 30;
    s.Compressor = makeFourCC("MSVC");
    s.Compress = 60;
    s.KeyFrames = 25;
    s.RecSound = 1;
    s.WndHide = toInt(WndHideMode::HideShowPaused);
    s.ExitAfterRecording = 1;
    s.StartX = 11;
    s.StartY = 22;
    s.PanLocked = 1;
    s.PanModifiers = 5;
    s.CursFrame = 3;
    s.RecordCursor = 0;
    s.AddStarburst = 1;
    s.StarSize = 9;
    // No two bytes of a colour are alike: reversing the order would give 0x563412 and show.
    s.LClickColor = 0x123456;
    s.RClickColor = 0x654321;
    SettingsRecordAccess access(s);

    const StartSettings start = access.startSettings();
    EXPECT_EQ(start.aviFileName, "/tmp/x.avi");
    EXPECT_FALSE(start.incFilename);
    EXPECT_EQ(start.width, 640);
    EXPECT_EQ(start.height, 480);
    EXPECT_EQ(start.fps, 15);
    EXPECT_EQ(start.fpsPlay, 30);
    EXPECT_EQ(start.compressor, FourCCMsvc);
    EXPECT_EQ(start.compress, 60);
    EXPECT_EQ(start.keyFrames, 25);
    EXPECT_TRUE(start.recSound);
    EXPECT_EQ(start.wndHide, toInt(WndHideMode::HideShowPaused));
    EXPECT_TRUE(start.exitAfterRecording);

    const CaptureSettings c = access.captureSettings();
    EXPECT_EQ(c.startX, 11);
    EXPECT_EQ(c.startY, 22);
    EXPECT_TRUE(c.panLocked);
    EXPECT_EQ(c.panModifiers, 5u);
    EXPECT_EQ(c.cursFrame, 3);
    EXPECT_FALSE(c.recordCursor);
    EXPECT_TRUE(c.addStarburst);
    EXPECT_EQ(c.starSize, 9);
    EXPECT_EQ(c.lClickColor, 0x123456u);
    EXPECT_EQ(c.rClickColor, 0x654321u);

    // The results are read from the record itself, so the store must reach it and not a copy; -5
    // must also keep its sign.
    access.storeStartPosition(-5, 700);
    EXPECT_EQ(int32_t(s.StartX), -5);
    EXPECT_EQ(int32_t(s.StartY), 700);
    access.storeAviFileName("/tmp/x0001.avi");
    EXPECT_EQ(s.AVIFileName, "/tmp/x0001.avi");
}

TEST(SettingsRecordAccessTest, EveryFieldIsBoundToADistinctSettingOfTheTable) {
    std::set<std::string_view> seen;
    auto names = SettingsRecordAccess::startSettingNames();
    const auto capture = SettingsRecordAccess::captureSettingNames();
    // Both groups go into one list, so a setting bound once in each group counts as a duplicate
    // too.
    names.insert(names.end(), capture.begin(), capture.end());
    for (std::string_view name : names) {
        EXPECT_NE(findSetting(name), nullptr) << name;
        // The insert reports false for a name already in the set.
        EXPECT_TRUE(seen.insert(name).second) << name;
    }
    EXPECT_EQ(names.size(), 25u);
}

TEST(SettingsRecordAccessTest, DefaultsAreTheTablesDefaults) {
    const StartSettings start = defaultStartSettings();
    EXPECT_EQ(start.aviFileName, "clip.avi");
    EXPECT_TRUE(start.incFilename);
    EXPECT_EQ(start.width, 320);
    EXPECT_EQ(start.height, 240);
    EXPECT_EQ(start.fps, 10.0);
    EXPECT_EQ(start.fpsPlay, 10.0);
    EXPECT_EQ(start.compressor, 0u);
    EXPECT_EQ(start.compress, 75);
    EXPECT_EQ(start.keyFrames, 100);
    EXPECT_FALSE(start.recSound);
    EXPECT_EQ(start.wndHide, toInt(WndHideMode::Minimize));
    const CaptureSettings capture = defaultCaptureSettings();
    EXPECT_EQ(capture.panModifiers, 6u);
    EXPECT_EQ(capture.cursFrame, 1);
    EXPECT_TRUE(capture.recordCursor);
    EXPECT_FALSE(capture.addStarburst);
    EXPECT_EQ(capture.starSize, 6);
    // The left colour fills only the lowest byte and the right only the third, so swapped defaults
    // cannot pass.
    EXPECT_EQ(capture.lClickColor, 255u);
    EXPECT_EQ(capture.rClickColor, 0xFF0000u);
}

TEST(CustomCursorLoaderTest, ReadsTheUsersSchemeFromTheRegistry) {
    namespace fs = std::filesystem;
    zentrel::test::TempFolder folder;
    const std::string dir = folder.text();
    RegistryStore store(RegistryStore::filesBelow(dir));
    CustomCursorTable table;
    CustomCursorLoader::LoadCustomCursors(table, store);  // no key: nothing, no failure
    EXPECT_FALSE(table.hasCustom(32512));
    engine::test::writeXcursor(dir + "/arrow", {{24, 4, 4, 0, 0, 0xFF00FF00}});
    {
        // The inner scope closes the key before the cursors are loaded again.
        auto key = RegistryKey::create(Hive::CurrentUser, "Control Panel\\Cursors", store);
        ASSERT_TRUE(key);
        ASSERT_TRUE(key->setText("Arrow", dir + "/arrow"));
    }
    // The same table is loaded again, so the earlier empty load must not block this one. Only
    // Arrow has a value, which fills 32512 and leaves 32513 without a custom cursor.
    CustomCursorLoader::LoadCustomCursors(table, store);
    EXPECT_TRUE(table.hasCustom(32512));
    EXPECT_FALSE(table.hasCustom(32513));
}

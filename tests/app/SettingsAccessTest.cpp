#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>

#include "app/SettingsDialogAccess.h"
#include "app/ZenResDialogResources.h"

using namespace zentrel;

namespace {

TEST(SettingsDialogAccess, ReadsAndStoresTheWindowFields) {
    RecordingSettings s;
    s.HiddenTabs[1] = 1;
    s.HiddenTabs[3] = 1;
    SettingsDialogAccess access(s);
    EXPECT_EQ(access.winX(), -1000);
    access.storeWindowPosition(100, 200);
    EXPECT_EQ(s.WinX, 100);
    EXPECT_EQ(s.WinY, 200);
    std::array<bool, 10> tabs{false, true, false, true};
    EXPECT_EQ(access.hiddenTabs(), tabs);
    EXPECT_EQ(access.wndHide(), 1048);
}

TEST(ZenResDialogResources, AnswersFromTheResourceLibrary) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    int argc = 1;
    char name[] = "settings_access_test";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    ASSERT_TRUE(ZenRes::load(std::string(ZENTREL_BIN_DIR) + "/" + ZenRes::FileName));
    ZenResDialogResources resources;
    EXPECT_EQ(resources.string(124), ZenRes::qstring(124));
    EXPECT_TRUE(resources.string(4242).isEmpty());
    EXPECT_FALSE(resources.icon(145).isNull());
}

}  // namespace

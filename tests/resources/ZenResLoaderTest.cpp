/*
 * Loads a small fixture library and checks what ZenRes makes of it: strings, dialogs, menus, icons
 * and cursors. Missing numbers must give an empty or null result, or the plain arrow for a cursor,
 * and not a failure. The suite's set-up creates the one QApplication before anything is loaded, as
 * widgets cannot exist without it.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QMenu>
#include <QPushButton>
#include <cstdlib>

#include "TempFolder.h"
#include "outside/ZenRes.h"

using namespace zentrel;

namespace {

// Dialogs need a widget application; the offscreen platform needs no display.
struct LoaderFixture : ::testing::Test {
    static void SetUpTestSuite() {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        // QApplication keeps referring to argc and argv for as long as it lives, so these are
        // static like the application itself.
        static int argc = 1;
        static char name[] = "zenres_loader_test";
        static char* argv[] = {name, nullptr};
        static QApplication app(argc, argv);
        ASSERT_TRUE(ZenRes::load(FIXTURE_RCC));
    }
};

TEST_F(LoaderFixture, StringsAreReadWithTheirEscapes) {
    EXPECT_TRUE(ZenRes::isLoaded());
    EXPECT_EQ(ZenRes::string(1), "One");
    EXPECT_EQ(ZenRes::string(2), "Line\nbreak and \\ backslash\tand tab");
    EXPECT_EQ(ZenRes::string(4), "");
    // An empty string counts as no string, and reading it gives the same empty text as a missing
    // one.
    EXPECT_FALSE(ZenRes::hasString(4));
    EXPECT_EQ(ZenRes::formatString(3, {std::string("a.avi"), int64_t{12}}),
              "File a.avi has 12 frames");
    EXPECT_EQ(ZenRes::qstring(1), QString("One"));
}

TEST_F(LoaderFixture, ADialogTemplateBuildsWithControlsFoundByNumber) {
    auto dialog = ZenRes::loadDialog(900);
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->windowTitle(), "Fixture");
    auto* start = ZenRes::control<QPushButton>(dialog.get(), 1000);
    ASSERT_TRUE(start);
    EXPECT_EQ(start->text(), "Start");
    EXPECT_TRUE(ZenRes::control<QCheckBox>(dialog.get(), 1119));
    EXPECT_FALSE(ZenRes::control<QCheckBox>(dialog.get(), 1000));  // wrong kind
    // A number that no control has gives null, just as a control of the wrong kind does.
    EXPECT_FALSE(ZenRes::control(dialog.get(), 4242));
    EXPECT_FALSE(ZenRes::loadDialog(901));
}

TEST_F(LoaderFixture, AMenuKeepsItsNestingAndCommandNumbers) {
    QWidget owner;
    QMenu* menu = ZenRes::loadMenu(900, &owner);
    ASSERT_TRUE(menu);
    auto top = menu->actions();
    ASSERT_EQ(top.size(), 2);
    QMenu* notes = top[0]->menu();
    ASSERT_TRUE(notes);
    EXPECT_EQ(notes->title(), "Notes");
    // A command's number is kept in the action's data, which is how a chosen item is told apart
    // from the others.
    EXPECT_EQ(top[1]->data().toInt(), 33296);
    EXPECT_EQ(top[1]->text(), "Save notes...");
    auto items = notes->actions();
    // The five include the separator and the two submenus, so the indexes below count them too.
    ASSERT_EQ(items.size(), 5);
    EXPECT_EQ(items[0]->data().toInt(), 32771);
    EXPECT_EQ(items[0]->objectName(), "32771");
    EXPECT_TRUE(items[2]->isSeparator());
    ASSERT_TRUE(items[3]->menu());
    EXPECT_EQ(items[3]->menu()->actions().at(0)->data().toInt(), 32777);
    ASSERT_TRUE(items[4]->menu());
    EXPECT_EQ(items[4]->menu()->title(), "Edit");
    EXPECT_FALSE(ZenRes::loadMenu(901, &owner));
}

TEST_F(LoaderFixture, IconsAndCursorsComeByNumberOrName) {
    EXPECT_FALSE(ZenRes::icon(7).isNull());
    EXPECT_TRUE(ZenRes::icon(8).isNull());
    QCursor cross = ZenRes::cursor("CROSS");
    EXPECT_EQ(cross.shape(), Qt::BitmapCursor);
    // The hot spot has to come along with the picture; without it Qt would take the middle of the
    // image.
    EXPECT_EQ(cross.hotSpot(), QPoint(4, 5));
    EXPECT_EQ(ZenRes::cursor(999).shape(), Qt::ArrowCursor);
}

TEST(ZenResLoad, AMissingOrForeignFileIsRefused) {
    zentrel::test::TempFolder dir;
    EXPECT_FALSE(ZenRes::load((dir / "ZenRes2.rcc").string()));
    // The same path is tried twice, first with no file there and then with one that is not a
    // resource library.
    zentrel::test::writeFile(dir / "ZenRes2.rcc", "not a resource file");
    EXPECT_FALSE(ZenRes::load((dir / "ZenRes2.rcc").string()));
}

}  // namespace

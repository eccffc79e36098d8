/*
 * Clicks and edits the real widgets of a CCursorDlg page and checks what reaches the
 * RecordingSettings it was given. The page reports click-related changes through a callback to
 * HotKeyControl, which switches the mouse hook, and CountedHooks remembers the result. Colour
 * choices go through a second callback that the fixture answers in place of a dialog. Page,
 * control and tests share one settings object, so values set before the page is built are its
 * starting state.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>

#include "FolderResources.h"
#include "app/RecordingSettings.h"
#include "hotkeys/HotKeyControl.h"
#include "hotkeys/HotKeyGrabber.h"
#include "notes/CCursorDlg.h"

namespace zentrel::notes {
namespace {

QApplication& application() {
    // QApplication keeps a reference to argc and uses argv for as long as it lives, so these are
    // static.
    static int argc = 1;
    static char name[] = "notes_page_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        // Qt picks its platform plugin while QApplication is constructed, so the variable must be
        // set first.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return new QApplication(argc, argv);
    }();
    return *app;
}

class NoGrabs : public hotkeys::HotKeyGrabber {
public:
    hotkeys::GrabResult grab(int32_t, uint32_t, uint32_t) override {
        return hotkeys::GrabResult::Registered;
    }
    void ungrab(int32_t) override {}
};

class CountedHooks : public hotkeys::InputHooks {
public:
    void setKeyHook() override {}
    void resetKeyHook() override {}
    void setMouseHook() override { mouse = true; }
    void resetMouseHook() override { mouse = false; }
    bool mouse = false;
};

class OtherOptionsPage : public ::testing::Test {
protected:
    // The comma expression creates the QApplication before any member is built, because widgets
    // cannot exist without one.
    OtherOptionsPage()
        : resources((application(), ZENTREL_SOURCE_DIR "/resources/ui")),
          registrar(grabber, settings, {[] { return false; }, [](const std::string&) {}, ""}),
          control(registrar, hooks, settings) {
        // With the starburst off and the volume at 0 nothing needs clicks, so the mouse hook
        // starts off. Rejected star sizes fall back to this 10.
        settings.AddStarburst = 0;
        settings.ClickVolume = 0;
        settings.StarSize = 10;
        page = std::make_unique<CCursorDlg>(
            CCursorDlg::Environment{resources, settings, nullptr,
                                    [this] { control.clickSettingsChanged(); },
                                    [this](uint32_t preset) -> std::optional<uint32_t> {
                                        presets.push_back(preset);
                                        return answer;
                                    }},
            nullptr);
    }
    template <typename T>
    T* widget(int id) {
        return qobject_cast<T*>(page->control(id));
    }

    test::FolderResources resources;
    RecordingSettings settings;
    NoGrabs grabber;
    hotkeys::HotKeyRegistrar registrar;
    CountedHooks hooks;
    hotkeys::HotKeyControl control;
    std::vector<uint32_t> presets;
    std::optional<uint32_t> answer;
    // Declared last so that it is destroyed first, while the settings and the control its
    // callbacks use still exist.
    std::unique_ptr<CCursorDlg> page;
};

TEST_F(OtherOptionsPage, CheckBoxesAndTheSliderEditTheirSettingsAndTheMouseHookFollows) {
    ASSERT_TRUE(page->ok());
    EXPECT_FALSE(hooks.mouse);
    widget<QCheckBox>(CCursorDlg::RecordCursorId)->click();
    EXPECT_EQ(settings.RecordCursor, widget<QCheckBox>(CCursorDlg::RecordCursorId)->isChecked());
    widget<QCheckBox>(CCursorDlg::AddStarburstId)->click();
    EXPECT_EQ(settings.AddStarburst, 1);
    EXPECT_TRUE(hooks.mouse);
    // Setting the value in code does not emit sliderReleased, so the test calls the handler
    // itself.
    widget<QSlider>(CCursorDlg::ClickVolumeId)->setValue(40);
    page->volumeReleased();
    EXPECT_EQ(settings.ClickVolume, 40);
    widget<QCheckBox>(CCursorDlg::AddStarburstId)->click();
    EXPECT_EQ(settings.AddStarburst, 0);
    EXPECT_TRUE(hooks.mouse);  // the click sounds still need the clicks
    // The starburst is already off, so volume 0 removes the last need for clicks and the hook
    // goes.
    widget<QSlider>(CCursorDlg::ClickVolumeId)->setValue(0);
    page->volumeReleased();
    EXPECT_FALSE(hooks.mouse);
    EXPECT_EQ(widget<QSlider>(CCursorDlg::ClickVolumeId)->maximum(), 100);
    EXPECT_EQ(widget<QSlider>(CCursorDlg::ClickVolumeId)->tickInterval(), 10);
}

struct StarSizeCase {
    const char* typed;
    int32_t kept;
};

class StarSizes : public OtherOptionsPage, public ::testing::WithParamInterface<StarSizeCase> {};

TEST_P(StarSizes, OutsideFourToThirtyTwoIsPutBack) {
    QLineEdit* field = widget<QLineEdit>(CCursorDlg::StarSizeId);
    ASSERT_NE(field, nullptr);
    field->setText(GetParam().typed);
    page->starSizeEdited();
    EXPECT_EQ(settings.StarSize, GetParam().kept);
    EXPECT_EQ(field->text().toStdString(), std::to_string(GetParam().kept));
}

// The limits are inclusive: 4 and 32 are kept, while 3 and 33 go back to the starting 10, as does
// text that is not a number.
INSTANTIATE_TEST_SUITE_P(Limits, StarSizes,
                         ::testing::Values(StarSizeCase{"3", 10}, StarSizeCase{"4", 4},
                                           StarSizeCase{"32", 32}, StarSizeCase{"33", 10},
                                           StarSizeCase{"x", 10}, StarSizeCase{"", 10}));

TEST_F(OtherOptionsPage, TheMainDialogCanRefreshItByName) {
    settings.RecordCursor = 0;
    settings.StarSize = 20;
    // A call by name only reaches methods known to the meta-object, so this fails clearly if
    // refresh() stops being one.
    ASSERT_GE(page->metaObject()->indexOfMethod("refresh()"), 0);
    QMetaObject::invokeMethod(page.get(), "refresh");
    EXPECT_FALSE(widget<QCheckBox>(CCursorDlg::RecordCursorId)->isChecked());
    EXPECT_EQ(widget<QLineEdit>(CCursorDlg::StarSizeId)->text(), "20");
}

TEST_F(OtherOptionsPage, ColourButtonsOpenTheDialogWithTheirColourAndTakeTheChoice) {
    settings.LClickColor = 0x0000FF;
    settings.RClickColor = 0x00FF00;
    answer = 0x123456;
    widget<QPushButton>(CCursorDlg::LeftColourId)->click();
    EXPECT_EQ(settings.LClickColor, 0x123456);
    answer.reset();  // cancelled
    widget<QPushButton>(CCursorDlg::RightColourId)->click();
    EXPECT_EQ(settings.RClickColor, 0x00FF00);
    // Each button passed its own current colour as the preset, also in the round that was
    // cancelled.
    EXPECT_EQ(presets, (std::vector<uint32_t>{0x0000FF, 0x00FF00}));
    // A picture of the page for a look by eye, when asked for.
    if (const char* shots = std::getenv("ZENTREL_NOTES_SHOTS")) {
        page->resize(420, 240);
        page->grab().save(QString(shots) + "/other-options-page.png");
    }
}

}  // namespace
}  // namespace zentrel::notes

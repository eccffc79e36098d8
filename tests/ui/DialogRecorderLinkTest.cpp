#include <gtest/gtest.h>

#include <QApplication>
#include <filesystem>

#include "EngineFakes.h"
#include "FolderResources.h"
#include "TempFolder.h"
#include "app/RegisteredMessages.h"
#include "app/SettingValues.h"
#include "ui/CZentrelDlg.h"
#include "ui/DialogRecorderLink.h"

namespace zentrel {
namespace {

QApplication& application() {
    static int argc = 1;
    static char name[] = "ui_link_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return new QApplication(argc, argv);
    }();
    return *app;
}

class LinkSettings : public DialogSettings {
public:
    int32_t winX() override { return -500; }
    int32_t winY() override { return -500; }
    void storeWindowPosition(int32_t, int32_t) override {}
    bool exitAfterRecording() override { return exitAfter; }
    int32_t wndHide() override { return toInt(WndHideMode::Leave); }
    std::string aviFileName() override { return {}; }
    std::array<bool, 10> hiddenTabs() override { return {}; }
    bool exitAfter = false;
};

// The dialog on the real recorder with a fake screen, timer and file: the frame notices make
// the round trip through the queue and the end of the recording comes back to the dialog.
class DialogOnRecorder : public ::testing::Test {
protected:
    DialogOnRecorder()
        : resources(ZENTREL_SOURCE_DIR "/resources/ui"), dialog(resources, settings, queue) {
        recorderSettings.start.aviFileName = (dir / "take.avi").string();
        recorderSettings.start.width = 64;
        recorderSettings.start.height = 48;
        recorderSettings.start.compressor = engine::FourCCDib;
        recorderSettings.start.wndHide = toInt(WndHideMode::Leave);
        link = std::make_unique<DialogRecorderLink>(dialog, resources, queue, platform,
                                                    recorderSettings);
        queue.setDispatcher([this](const WindowMessage& m) { return dialog.onMessage(m); });
        dialog.setMessageSink(
            [this](const QString& text) { messages.push_back(text.toStdString()); });
        EXPECT_TRUE(dialog.Create());
    }
    void command(int id) {
        queue.post(WindowMessage{WindowId::MainDialog, msg::WM_COMMAND, uintptr_t(id), 0});
        queue.dispatchPending();
    }
    void tick() {
        ASSERT_TRUE(platform.timerSource.fire());
        queue.dispatchPending();
    }

    struct ApplicationFirst {
        ApplicationFirst() { application(); }
    } applicationFirst;
    zentrel::test::TempFolder dir;
    test::FolderResources resources;
    LinkSettings settings;
    MessageQueue queue;
    CZentrelDlg dialog;
    engine::test::FakePlatform platform;
    engine::test::FakeSettings recorderSettings;
    std::unique_ptr<DialogRecorderLink> link;
    std::vector<std::string> messages;
};

TEST_F(DialogOnRecorder, FramesRoundTripAndTheResultLineComesBack) {
    command(1000);
    EXPECT_EQ(dialog.recordState(), engine::RecordingState::Recording);
    EXPECT_EQ(dialog.buttonText(1000).toStdString(), test::FolderResources::text(123));
    for (int i = 0; i < 3; ++i) tick();
    command(1001);
    EXPECT_EQ(dialog.recordState(), engine::RecordingState::Paused);
    queue.post(WindowMessage{WindowId::MainDialog,
                             RegisteredMessages::registerMessage("WM_SINGLE_SHOT"), 0, 0});
    dialog.setSingleShotMessage(RegisteredMessages::registerMessage("WM_SINGLE_SHOT"));
    queue.dispatchPending();
    command(1000);
    EXPECT_EQ(dialog.recordState(), engine::RecordingState::Idle);
    EXPECT_EQ(dialog.buttonText(1000).toStdString(), test::FolderResources::text(124));
    EXPECT_EQ(dialog.statusText().toStdString(), "4 frames recorded, 0 dropped");
    EXPECT_TRUE(std::filesystem::exists(dir / "take0001.avi"));
}

TEST_F(DialogOnRecorder, TheRecordersOwnStopGoesThroughTheStartCommand) {
    command(1000);
    tick();
    link->postStopRequest();
    queue.dispatchPending();
    EXPECT_EQ(dialog.recordState(), engine::RecordingState::Idle);
    EXPECT_EQ(dialog.buttonText(1001).toStdString(), test::FolderResources::text(127));
}

TEST_F(DialogOnRecorder, AFailedStartLeavesTheDialogIdle) {
    platform.outputFails = true;
    command(1000);
    EXPECT_EQ(dialog.recordState(), engine::RecordingState::Idle);
    EXPECT_EQ(dialog.buttonText(1000).toStdString(), test::FolderResources::text(124));
    EXPECT_TRUE(dialog.statusText().isEmpty());
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("Cannot create"), std::string::npos);
}

}  // namespace
}  // namespace zentrel

// The main dialog on a stand-in recorder, for the instance-control tests: every recorder call
// is printed on standard output, so a test sees what a forwarded command did.
#include <QApplication>
#include <cstdio>
#include <string>
#include <vector>

#include "FolderResources.h"
#include "app/CommandForwarder.h"
#include "app/RecordingOptions.h"
#include "app/RegisteredMessages.h"
#include "app/SettingValues.h"
#include "ui/CZentrelDlg.h"
#include "ui/EscapeFilter.h"
#include "ui/MainDialogSession.h"
#include "ui/QueuePump.h"
#include "ui/X11InstanceFinder.h"
#include "ui/X11RemoteInstance.h"

namespace {

using namespace zentrel;

void say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

class HostSettings : public DialogSettings {
public:
    int32_t winX() override { return m_winX; }
    int32_t winY() override { return m_winY; }
    void storeWindowPosition(int32_t x, int32_t y) override {
        m_winX = x;
        m_winY = y;
    }
    bool exitAfterRecording() override { return m_exitAfterRecording; }
    int32_t wndHide() override { return m_wndHide; }
    std::string aviFileName() override { return m_aviFileName; }
    std::array<bool, 10> hiddenTabs() override { return m_hiddenTabs; }

    int32_t m_winX = -500;
    int32_t m_winY = -500;
    bool m_exitAfterRecording = false;
    int32_t m_wndHide = toInt(WndHideMode::Leave);
    std::string m_aviFileName;
    std::array<bool, 10> m_hiddenTabs{};
};

class PrintingRecorder : public DialogRecorder {
public:
    explicit PrintingRecorder(CZentrelDlg& dialog) : m_dialog(dialog) {}

    bool StartRecording(engine::StartMode mode) override {
        say("start " + std::to_string(static_cast<int32_t>(mode)));
        m_state = mode == engine::StartMode::Paused ? engine::RecordingState::Paused
                                                    : engine::RecordingState::Recording;
        m_frames = 0;
        return true;
    }
    void StopRecording() override {
        say("stop");
        m_state = engine::RecordingState::Idle;
        char line[128];
        std::snprintf(line, sizeof line,
                      test::FolderResources::text(StringId::RecordingResult).c_str(), m_frames, 0);
        m_dialog.recordingEnded(m_frames > 0 ? line : "");
    }
    void pauseRecording() override {
        say("pause");
        m_state = engine::RecordingState::Paused;
    }
    void resumeRecording() override {
        say("resume");
        m_state = engine::RecordingState::Recording;
    }
    void CaptureOneFrame() override {
        say("single-frame");
        ++m_frames;
    }
    void onTimerMessage(uintptr_t wParam) override { say("timer " + std::to_string(wParam)); }
    engine::RecordingState recordingState() const override { return m_state; }

private:
    CZentrelDlg& m_dialog;
    engine::RecordingState m_state = engine::RecordingState::Idle;
    int32_t m_frames = 0;
};

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (!args.empty() && CommandForwarder::isRemoteCommand(args[0])) {
        X11InstanceFinder finder;
        CommandForwarder forwarder(finder, test::FolderResources::text);
        return forwarder.ForwardCommand(args[0]) ? 0 : 1;
    }
    if (!args.empty() && args[0] == "--single-shot") {
        auto connection =
            std::shared_ptr<xcb_connection_t>(xcb_connect(nullptr, nullptr), xcb_disconnect);
        X11InstanceFinder finder(connection);
        const auto window = finder.findMainWindow();
        if (!window) return 1;
        X11RemoteInstance::postRegisteredMessage(connection.get(), *window, "WM_SINGLE_SHOT", 0, 0);
        return 0;
    }

    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    EscapeFilter escapeFilter;
    app.installEventFilter(&escapeFilter);
    MessageQueue queue;
    QueuePump pump(queue);

    const RecordingOptions options = RecordingOptions::parse(args, nullptr);
    HostSettings settings;
    settings.m_exitAfterRecording = options.exitAfterRecording.value_or(false);
    settings.m_hiddenTabs = options.hideTabs;
    if (const char* wndHide = std::getenv("ZENTREL_TEST_WNDHIDE")) {
        settings.m_wndHide = std::atoi(wndHide);
    }

    test::FolderResources resources(ZENTREL_SOURCE_DIR "/resources/ui");
    CZentrelDlg dialog(resources, settings, queue);
    PrintingRecorder recorder(dialog);
    dialog.setRecorder(&recorder);
    dialog.setSingleShotMessage(RegisteredMessages::registerMessage("WM_SINGLE_SHOT"));
    queue.setDispatcher([&dialog](const WindowMessage& message) -> intptr_t {
        return message.target == WindowId::MainDialog ? dialog.onMessage(message) : 0;
    });

    MainDialogSession::StartRequest request;
    request.recordAtStart = options.recordAtStart.value_or(false);
    request.startHidden = options.startHidden;
    say("ready");
    if (!MainDialogSession::run(dialog, request)) return 2;
    say("status " + dialog.statusText().toStdString());
    say("exit");
    return 0;
}

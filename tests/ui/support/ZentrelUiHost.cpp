// The program's session on a stand-in recorder, for the instance-control tests: every recorder
// call is printed on standard output, so a test sees what a forwarded command did.
#include <QApplication>
#include <cstdio>
#include <string>
#include <vector>

#include "FolderResources.h"
#include "app/CommandForwarder.h"
#include "app/RegisteredMessages.h"
#include "app/SettingValues.h"
#include "outside/ResourceIds.h"
#include "session/ProgramSession.h"
#include "ui/EscapeFilter.h"
#include "ui/X11InstanceFinder.h"
#include "ui/X11RemoteInstance.h"

namespace {

using namespace zentrel;

void say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

class PrintingRecorder : public engine::RecordingControl {
public:
    void setDialog(CZentrelDlg* dialog) { m_dialog = dialog; }

    bool StartRecording(engine::StartMode mode) override {
        say("start " + std::to_string(static_cast<int>(mode)));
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
        m_dialog->recordingEnded(m_frames > 0 ? line : "");
    }
    // The queued stop command that follows is what the tests print.
    void requestStop() override {}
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
    int32_t frameCount() const override { return m_frames; }

private:
    CZentrelDlg* m_dialog = nullptr;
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
    EscapeFilter escapeFilter;
    app.installEventFilter(&escapeFilter);

    RecordingSettings settings;
    settings.applyDefaults("");
    settings.WinX = -500;
    settings.WinY = -500;
    settings.WndHide = toInt(WndHideMode::Leave);
    if (const char* wndHide = std::getenv("ZENTREL_TEST_WNDHIDE")) {
        settings.WndHide = std::atoi(wndHide);
    }
    test::FolderResources resources(ZENTREL_SOURCE_DIR "/resources/ui");
    PrintingRecorder recorder;
    ProgramSession::Environment environment{settings, resources};
    environment.recorder = &recorder;
    ProgramSession session(std::move(environment));
    recorder.setDialog(&session.dialog());
    if (session.applyCommandLine(args)) return 2;
    session.buildRecorder();
    say("ready");
    if (session.runDialog() != ProgramSession::Outcome::Closed) return 2;
    say("status " + session.dialog().statusText().toStdString());
    say("exit");
    return 0;
}

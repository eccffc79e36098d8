#pragma once

#include <QSocketNotifier>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/RecordingOptions.h"
#include "app/RecordingSettings.h"
#include "area/x11/X11AreaIndicator.h"
#include "engine/CustomCursorTable.h"
#include "engine/QueuedRecorderHost.h"
#include "engine/RecorderPlatform.h"
#include "engine/RecordingControl.h"
#include "engine/SettingsRecordAccess.h"
#include "queue/MessageQueue.h"
#include "session/MessageRouter.h"
#include "session/RecorderEvents.h"
#include "session/Subscription.h"
#include "ui/CZentrelDlg.h"
#include "ui/DialogResources.h"

namespace zentrel {

class AreaPicker;
class PulseWaveInDriver;
class ServiceCompressorCatalog;
class SoundRecorder;
class SessionEndWatcher;
class DialogHotKeys;
class AutomationNotes;
namespace notes {
class ProgramNotes;
}
namespace compressor {
class LibavVideoCompressorService;
class VideoCompressorService;
}  // namespace compressor
namespace engine {
class LinuxRecorderPlatform;
class Recorder;
}  // namespace engine

// The program's run once the settings are loaded, and everything it is made of: the UI
// thread's message queue and the router its messages go through, the settings record, the
// recording platform (the desktop's own, or one given), the sound input, the recorder and the
// events it publishes, and the main dialog. Parts that come later reach the pieces through the
// accessors and take part by registering with the router or subscribing to the events.
//
// A run goes: applyCommandLine, buildRecorder, runDialog (run() does the three). Saving the
// settings afterwards is the caller's. UI thread throughout, with the Qt application alive.
class ProgramSession : public engine::QueuedRecorderHost {
public:
    enum class Outcome {
        Closed = 1,          // the dialog ran and closed; save the settings
        NoWindow = 2,        // the dialog could not be created; end without a message
        RegisterOnly = 3,    // "-regonly" was handled; end
        StartFailed = 4,     // closed after a recording that was to end the program could not
                             // start; save the settings, exit code 1
        RegisterFailed = 5,  // "-regonly" could not put everything in place; exit code 1
        RefusedOptions = 6,  // the recording options could not be taken (said); exit code 1
    };

    struct Environment {
        Environment(RecordingSettings& s, DialogResources& r) : settings(s), resources(r) {}

        RecordingSettings& settings;
        DialogResources& resources;
        // What recordings are made on. With recordOnDisplay the session builds the desktop's
        // own: the X display, the timer thread, the compressors, the AVI writer and the sound
        // input. Otherwise `platform`, and without one the recording buttons do nothing.
        bool recordOnDisplay = false;
        engine::RecorderPlatform* platform = nullptr;
        // A stand-in the dialog drives instead of a recorder of the session's own (tests of
        // the controls); not owned.
        engine::RecordingControl* recorder = nullptr;
        bool startedForAutomation = false;
        // "-regonly": puts the automation server's files in place; false (after saying why)
        // when it could not. None: nothing can be registered.
        std::function<bool()> registerAutomation;
        // The user's own cursors, drawn into recordings in place of the display's; not owned,
        // and must outlive the session. None: the display's cursors only.
        const engine::CustomCursorTable* customCursors = nullptr;
        // Where the program was started: a relative "-a" file name is taken from there, as the
        // user typed it in that directory.
        std::string launchDirectory;
        // Where the session's messages go instead of a message box (tests).
        std::function<void(const std::string&)> messageSink;
        // The compressors the recordings use when the session does not build the desktop's
        // own (tests); not owned.
        compressor::VideoCompressorService* compressorService = nullptr;
        // The interactive choice of the recorded area behind the Screen_Area page's buttons;
        // not owned. None: the buttons are disabled.
        AreaPicker* areaPicker = nullptr;
    };

    explicit ProgramSession(Environment environment);
    ~ProgramSession() override;
    ProgramSession(const ProgramSession&) = delete;
    ProgramSession& operator=(const ProgramSession&) = delete;

    // The whole run. `args` without the program name.
    Outcome run(const std::vector<std::string>& args);

    // The command line's recording options go into the settings; "-regonly" ends the run here.
    std::optional<Outcome> applyCommandLine(const std::vector<std::string>& args);
    // The platform, the sound and the recorder, and the handlers of the router.
    void buildRecorder();
    // Creates the main window, starts a recording when asked, runs the dialog's loop until it
    // closes and stops what still records.
    Outcome runDialog();

    // The one way the program tells the user something: a message box with the text (standard
    // error without a display), or the message sink given.
    void tell(const std::string& text);

    MessageQueue& queue() { return m_uiQueue; }
    MessageRouter& router() { return m_router; }
    RecorderEvents& recorderEvents() { return m_events; }
    RecordingSettings& settings() { return m_environment.settings; }
    DialogResources& resources() { return m_environment.resources; }
    CZentrelDlg& dialog() { return *m_dialog; }
    // Null until buildRecorder, and without a platform.
    engine::RecordingControl* recorder() { return m_control; }
    engine::RecorderPlatform* platform() { return m_platform; }
    SoundRecorder* sound() { return m_sound.get(); }
    const RecordingOptions& options() const { return m_options; }
    // The screen notes, on the desktop only; null otherwise.
    notes::ProgramNotes* notes() { return m_notes.get(); }
    AutomationNotes* automationNotes();

    // engine::RecorderHost (UI thread; the frame notices and the abort's stop request travel
    // through the queue as WM_TIMER and WM_HOTKEY 1, which the dialog routes back).
    bool hiddenOnRequest() override;
    bool automationStarted() override;
    void applyWindowAction(engine::WindowAction action) override;
    std::string resourceString(int32_t id) override;
    void showMessage(const std::string& text) override;
    void showFrameRateReport(const engine::FrameRateReport& report) override;
    void recordingFileClosed() override;
    void recordingEnded(const engine::RecordingResult& result,
                        const std::string& resultLine) override;

private:
    intptr_t dispatch(const WindowMessage& message);
    void registerHandlers();
    void publishRecorderChanges(std::optional<int32_t> finalFrameCount = std::nullopt);

    Environment m_environment;
    RecordingOptions m_options;
    MessageQueue m_uiQueue;
    MessageRouter m_router;
    RecorderEvents m_events;
    // Lets the Qt event loop drain the queue: the wake descriptor is readable while messages
    // wait, and each wake-up dispatches one message. A frame notice can take a whole frame's
    // compression, and a command from a second instance arrives as an X event: dispatching one
    // message at a time lets that event in after the frame being written, not after every
    // notice queued ahead of it. Nested loops (a message box shown by a handler) keep
    // dispatching, as a modal loop would.
    QSocketNotifier m_queueNotifier;
    std::unique_ptr<CZentrelDlg> m_dialog;

    std::unique_ptr<PulseWaveInDriver> m_waveIn;
    std::unique_ptr<SoundRecorder> m_sound;
    std::unique_ptr<compressor::LibavVideoCompressorService> m_compressorService;
    std::unique_ptr<ServiceCompressorCatalog> m_catalog;
    std::unique_ptr<engine::LinuxRecorderPlatform> m_desktop;
    // The frame round the area (or its flashing outline) while recording on the display.
    std::unique_ptr<area::X11AreaIndicator> m_areaIndicator;
    // The Screen_Area page's choices on the display, unless the environment brings its own.
    std::unique_ptr<AreaPicker> m_areaPicker;
    engine::RecorderPlatform* m_platform = nullptr;
    engine::SettingsRecordAccess m_recorderSettings;
    std::unique_ptr<engine::Recorder> m_recorder;
    engine::RecordingControl* m_control = nullptr;
    std::unique_ptr<SessionEndWatcher> m_sessionEnd;
    std::unique_ptr<DialogHotKeys> m_hotKeys;
    std::unique_ptr<notes::ProgramNotes> m_notes;
    // Last, so the handlers go before anything they reach.
    std::vector<Subscription> m_handlers;
};

}  // namespace zentrel

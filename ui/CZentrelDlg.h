#pragma once

#include <QDialog>
#include <QIcon>
#include <QPoint>
#include <QPointer>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/OptionPage.h"
#include "app/RecordingSettings.h"
#include "engine/RecorderHost.h"
#include "engine/RecordingControl.h"
#include "outside/ResourceIds.h"
#include "queue/MessageQueue.h"
#include "ui/DialogResources.h"
#include "ui/RemoteInstance.h"

class QContextMenuEvent;
class QLabel;
class QMenu;
class QMessageBox;
class QPushButton;
class QTabWidget;

namespace zentrel {

class AreaPicker;
class CMyPropertyPage2;
class CMyPropertyPage3;
class CMyPropertyPage4;
class CompressorCatalog;
class HtmlHelp;
class LiveStatus;
class OptionPageForm;
class TrayStatusIcon;
class X11InstanceEndpoint;
class X11WindowFrame;
namespace hotkeys {
class HotKeyControl;
}
struct LiveFigures;

// The recorder's main window: Start/Stop, Pause/Resume, Play, the option tabs and the status
// label. It holds the recording state every control surface reads, and is the one target of
// everything that drives a recording: its buttons, hot keys, second instances (client
// messages), registered messages and the capture tick's WM_TIMER notices, all of which reach
// it as messages of the UI thread's queue. Of the settings record it reads and writes `WinX`,
// `WinY`, `WndHide`, `ExitAfterRecording`, `AVIFileName` and `HiddenTabs`. Everything here runs
// on the UI thread.
class CZentrelDlg : public QDialog {
    Q_OBJECT
public:
    // Ids of the dialog template and its controls in the resource library.
    static constexpr int TemplateId = DialogId::MainDialog;
    static constexpr int StatusLabelId = 1075;
    static constexpr int TabControlId = 1065;
    static constexpr int DefaultsButtonId = 1003;
    static constexpr int HelpCommandId = 57670;
    // The menu button that stands for the window's system menu (About, and later the screen
    // notes): window managers keep their own menu, so the dialog carries one of its own,
    // also on a right click of the window's background.
    static constexpr int MenuButtonId = 1114;
    static constexpr int AboutCommandId = 16;
    // wParam of the WM_CLOSE a recording posts when the program is to end after it: that close
    // waits until the user has seen the recording's messages.
    static constexpr uintptr_t CloseAfterRecording = 1;
    // wParam of the WM_CLOSE the end of the desktop session posts: the program ends even
    // while an automation client holds it.
    static constexpr uintptr_t CloseSessionEnding = 2;

    CZentrelDlg(DialogResources& resources, RecordingSettings& settings, MessageQueue& queue,
                QWidget* parent = nullptr);
    ~CZentrelDlg() override;

    // Builds the window from template 102 and runs the initialisation; false (and nothing
    // shown) when the template cannot be loaded.
    bool Create();

    // The recorder that the buttons drive; not owned. Without one the buttons do nothing.
    void setRecorder(engine::RecordingControl* recorder) { m_recorder = recorder; }
    // Runs before every start, once the window shows the new state: the sound's wave format
    // is prepared there.
    void setBeforeStart(std::function<void()> beforeStart) {
        m_beforeStart = std::move(beforeStart);
    }

    // Before Create: the page shown in tab `index` in place of an empty one; the dialog owns it.
    void setOptionPage(int index, QWidget* page);
    // The hot keys and input hooks (not owned); registered once the dialog's loop runs.
    void setHotKeys(hotkeys::HotKeyControl* hotKeys) { m_hotKeys = hotKeys; }
    hotkeys::HotKeyControl* hotKeys() const { return m_hotKeys; }

    // The number of the registered "WM_SINGLE_SHOT" message; it also arrives from other
    // programs as a client message of that name.
    void setSingleShotMessage(uint32_t number);

    // What the option pages use; set before Create. Not owned. Without a catalog the
    // compressor list holds the automatic choice and uncompressed frames; without a picker the
    // area buttons are disabled.
    void setCompressorCatalog(CompressorCatalog* catalog) { m_catalog = catalog; }
    void setAreaPicker(AreaPicker* picker);
    // The figures of the running recording for the live status line.
    void setLiveFigures(std::function<LiveFigures()> source);
    // The help pages (tests point them elsewhere); the dialog owns them.
    HtmlHelp& help() { return *m_help; }
    void setHelpFolder(const QString& folder);

    // The pages, null before Create.
    CMyPropertyPage2* screenAreaPage() const { return m_screenArea; }
    CMyPropertyPage3* aviFilePage() const { return m_aviFile; }
    CMyPropertyPage4* soundPage() const { return m_sound; }
    // Every page re-reads its settings (after Defaults, automation setters, a recording).
    void refreshPages();
    // That page re-reads its settings (after an automation setter); nothing for a page the
    // dialog does not have.
    void refreshPage(OptionPage page);

    // 0 idle, 1 recording, 2 paused.
    engine::RecordingState recordState() const;

    // The dispatcher of the UI queue for messages to the main dialog.
    intptr_t onMessage(const WindowMessage& message);

    // Button and menu commands.
    void OnStart();
    void OnPause();
    void OnPlay();
    void OnClose();
    // Defaults: asks, then every setting goes back to its default and the pages show it.
    void OnDefaults();
    // Help for the page now shown.
    void OnHelp();
    void OnAbout();
    // The frame-rate report after an aborted recording, modal.
    void showFrameRateReport(const engine::FrameRateReport& report);

    // True once the dialog has ended (Close, -exit, the end after a recording); the run
    // loop is not to be entered then.
    bool ended() const { return m_ended; }
    // True when a recording that was to end the program could not start: the program ends
    // with exit code 1 after its message.
    bool exitRecordingFailedToStart() const { return m_exitRecordingFailedToStart; }

    void DeleteTab(int index);
    void ActivateTab(int index);
    void RestoreAllTabs();

    bool hiddenOnRequest() const { return m_hiddenOnRequest; }
    void setHiddenOnRequest(bool hidden) { m_hiddenOnRequest = hidden; }
    bool automationStarted() const { return m_automationStarted; }
    void setAutomationStarted(bool started) { m_automationStarted = started; }
    bool hotKeysDisabled() const { return m_hotKeysDisabled; }
    // Automation's switch: the four hot keys are given up (another program may take them) or
    // registered again.
    void setHotKeysDisabled(bool disabled);
    // While an automation client holds the program, Close only hides the window.
    bool automationAttached() const { return m_automationAttached; }
    void setAutomationAttached(bool attached) { m_automationAttached = attached; }
    uint32_t singleShotMessage() const { return m_singleShotMessage; }

    // Called by the recorder.
    void applyWindowAction(engine::WindowAction action);
    // What an open box means for a program that is to end after its recording: the end waits
    // until the user has seen what became of the recording, but not for a notice about
    // something else (a hot key taken by another program), which closes with the window.
    enum class MessageKind { Recording = 1, Notice };
    // The program's message helper's box (standard error without a display), owned by this
    // window while it is shown.
    void showMessage(const QString& text, MessageKind kind = MessageKind::Recording);
    // Where messages go instead (tests).
    void setMessageSink(std::function<void(const QString&)> sink) {
        m_messageSink = std::move(sink);
    }
    // The recording is over: back to idle, the result line in the status label (when not
    // empty), and the close request when the program is to exit after recording.
    void recordingEnded(const std::string& resultLine);
    // The recording's file is complete and closed: told to the processes that wait for it.
    void recordingFileClosed();

    // The window state asked for by another process.
    void applyShowCommand(ShowCommand command);

    // Told of every change of the window's activation, with whether it is active now (the
    // version check's bar and its background check take part this way).
    void setActivationObserver(std::function<void(bool active)> observer) {
        m_activationObserver = std::move(observer);
    }

    QString buttonText(int controlId) const;
    QString statusText() const;

    // The window's own menu (About and the like), shown by its "..." button and a right-click;
    // others add their commands to it, also before Create.
    QMenu* systemMenu() const { return m_systemMenu; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

public slots:
    // Enter and Escape never close the main window.
    void accept() override {}
    void reject() override {}

private:
    enum class Row { Idle = 0, Recording = 1, Paused = 2 };
    void postCommand(uintptr_t wParam);
    void showRow(Row row);
    void setButtonText(QPushButton* button, int controlId, int stringId);
    void restorePosition();
    std::optional<QPoint> fittedFrameCorner() const;
    void showMinimizedMapped();
    // Notes where the frame stands now, when the window is neither maximised nor minimised.
    void noteNormalPosition();
    void insertTabs();
    void startRecordingIn(engine::StartMode mode);
    void closeOpenMessages();
    void onHotKey(uintptr_t id, intptr_t keyData);
    void setSingleShotLive(bool live);
    void clickSettingsChanged();
    enum class CloseKind { Close = 1, SessionEnding };
    void close(CloseKind kind);
    void createPages();
    void buildMenu();
    QString currentTopic() const;

    DialogResources& m_resources;
    RecordingSettings& m_settings;
    MessageQueue& m_queue;
    engine::RecordingControl* m_recorder = nullptr;
    std::function<void()> m_beforeStart;
    hotkeys::HotKeyControl* m_hotKeys = nullptr;
    std::unique_ptr<X11InstanceEndpoint> m_endpoint;
    uint32_t m_filesClosed = 0;  // published for the processes that stop a recording
    std::unique_ptr<X11WindowFrame> m_frame;

    QLabel* m_statusLabel = nullptr;
    QTabWidget* m_tabControl = nullptr;
    // The five option pages in the order of their tabs as first inserted; owned by the dialog,
    // also while their tab is removed.
    std::array<QWidget*, 5> m_pages{};
    QPushButton* m_playButton = nullptr;
    QPushButton* m_pauseButton = nullptr;
    QPushButton* m_startButton = nullptr;
    QPushButton* m_closeButton = nullptr;
    QIcon m_currentIcon;
    CMyPropertyPage2* m_screenArea = nullptr;
    CMyPropertyPage3* m_aviFile = nullptr;
    CMyPropertyPage4* m_sound = nullptr;
    CompressorCatalog* m_catalog = nullptr;
    AreaPicker* m_picker = nullptr;
    std::unique_ptr<HtmlHelp> m_help;
    std::unique_ptr<LiveStatus> m_liveStatus;
    std::function<LiveFigures()> m_liveFigures;
    std::unique_ptr<TrayStatusIcon> m_tray;
    QMenu* m_systemMenu = nullptr;

    bool m_created = false;
    bool m_automationStarted = false;
    bool m_hotKeysDisabled = false;
    bool m_hiddenOnRequest = false;
    bool m_automationAttached = false;
    // The frame's top-left corner, as the window manager placed it, the last time the window
    // stood in its normal state. A window never shown has no place of its own (started
    // hidden): the saved one is kept.
    std::optional<QPoint> m_normalFramePosition;
    // Where the frame stood when the program hid the window: a hidden window is withdrawn from
    // the window manager, and mapped again Qt would have it place the window, not its frame,
    // there, a title bar's height further down each time.
    std::optional<QPoint> m_frameCornerWhenHidden;
    // The saved place until the window is first shown.
    std::optional<QPoint> m_savedFrameCorner;
    bool m_ended = false;
    bool m_exitRecordingFailedToStart = false;
    // Message boxes now open, innermost last; each runs its own event loop inside ours.
    std::vector<QPointer<QMessageBox>> m_openMessages;
    // Those of them that the end after a recording waits for.
    std::vector<QPointer<QMessageBox>> m_awaitedMessages;
    bool m_closeWhenMessagesSeen = false;
    uint32_t m_singleShotMessage = 0;
    std::function<void(const QString&)> m_messageSink;
    std::function<void(bool)> m_activationObserver;
};

}  // namespace zentrel

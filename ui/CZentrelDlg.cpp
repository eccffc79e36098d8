#include "ui/CZentrelDlg.h"

#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <QWindow>
#include <cstdio>

#include "app/CommandForwarder.h"
#include "app/OptionPage.h"
#include "app/SettingValues.h"
#include "hotkeys/CMyPropertyPage1.h"
#include "hotkeys/HotKeyControl.h"
#include "outside/ResourceIds.h"
#include "outside/ZenMessage.h"
#include "ui/CAboutDlg.h"
#include "ui/CDlgFrameRateInfo.h"
#include "ui/CMyPropertyPage2.h"
#include "ui/CMyPropertyPage3.h"
#include "ui/CMyPropertyPage4.h"
#include "ui/HtmlHelp.h"
#include "ui/LiveStatus.h"
#include "ui/TrayStatusIcon.h"
#include "ui/X11InstanceEndpoint.h"
#include "ui/X11WindowFrame.h"

namespace zentrel {

namespace {

// String ids of the window titles per state.
constexpr int TitleIdle = StringId::ProductKeyName;
constexpr int TitleRecording = StringId::RecordingTitle;
constexpr int TitlePaused = StringId::PausedTitle;
constexpr int IconIdle = IconId::Idle;
constexpr int IconRecording = IconId::Recording;
constexpr int IconPaused = IconId::Paused;

template <typename T>
T* findControl(QWidget* form, int id) {
    return form->findChild<T*>(QString::number(id));
}

}  // namespace

CZentrelDlg::CZentrelDlg(DialogResources& resources, RecordingSettings& settings,
                         MessageQueue& queue, QWidget* parent)
    : QDialog(parent),
      m_resources(resources),
      m_settings(settings),
      m_queue(queue),
      m_systemMenu(new QMenu(this)) {
    // The program's main window, not a dialog box of some other window: the window manager
    // must let it be minimised (recordings minimise it) and must not treat it as a transient
    // of the program's hidden leader window.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    m_help = std::make_unique<HtmlHelp>();
}

CZentrelDlg::~CZentrelDlg() = default;

bool CZentrelDlg::Create() {
    if (m_created) return true;
    QWidget* form = m_resources.loadDialog(TemplateId, this);
    if (!form) return false;
    m_statusLabel = findControl<QLabel>(form, StatusLabelId);
    m_tabControl = findControl<QTabWidget>(form, TabControlId);
    m_playButton = findControl<QPushButton>(form, control::PlayButton);
    m_pauseButton = findControl<QPushButton>(form, control::PauseButton);
    m_startButton = findControl<QPushButton>(form, control::StartButton);
    m_closeButton = findControl<QPushButton>(form, control::CloseCommand);
    if (!m_statusLabel || !m_tabControl || !m_playButton || !m_pauseButton || !m_startButton) {
        delete form;
        return false;
    }
    m_created = true;

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(form);
    resize(form->size());
    setWindowTitle(form->windowTitle());

    // The buttons post their clicks like any other source of commands, so a click and a
    // command from a second instance take the same road.
    auto post = [this](int id) { postCommand(static_cast<uintptr_t>(id)); };
    connect(m_startButton, &QPushButton::clicked, this, [post] { post(control::StartButton); });
    connect(m_pauseButton, &QPushButton::clicked, this, [post] { post(control::PauseButton); });
    connect(m_playButton, &QPushButton::clicked, this, [post] { post(control::PlayButton); });
    if (auto* defaults = findControl<QPushButton>(form, DefaultsButtonId)) {
        connect(defaults, &QPushButton::clicked, this, [post] { post(DefaultsButtonId); });
    }
    if (auto* help = findControl<QPushButton>(form, HelpCommandId)) {
        connect(help, &QPushButton::clicked, this, [post] { post(HelpCommandId); });
    }
    buildMenu();
    if (auto* menuButton = findControl<QToolButton>(form, MenuButtonId)) {
        menuButton->setMenu(m_systemMenu);
        menuButton->setPopupMode(QToolButton::InstantPopup);
    }
    if (m_closeButton) {
        connect(m_closeButton, &QPushButton::clicked, this,
                [post] { post(control::CloseCommand); });
    }
    // Enter does nothing in this dialog, whichever button has the focus.
    for (QPushButton* button : form->findChildren<QPushButton*>()) {
        button->setAutoDefault(false);
        button->setDefault(false);
    }

    createPages();
    insertTabs();
    QFont underlined = m_statusLabel->font();
    underlined.setUnderline(true);
    m_statusLabel->setFont(underlined);
    for (int i = 9; i >= 0; --i) {
        if (m_settings.HiddenTabs[static_cast<size_t>(i)] != 0) DeleteTab(i);
    }
    // The saved point is the corner of the window manager's frame. Moved before it has a native
    // window, Qt places the frame there; but any resize between the native window's creation and
    // its first map (the pages' layout grows the window when it is first shown) makes Qt place
    // the window inside the frame instead, shifting it by the frame's size on every run. So the
    // place is set here for the fit to the desktop and set again, as the frame's, at the first
    // show (see showEvent).
    restorePosition();
    X11InstanceEndpoint::Handlers handlers;
    handlers.command = [this](uint32_t id, uint32_t notification) {
        postCommand((id & 0xFFFFu) | (notification & 0xFFFFu) << 16);
    };
    handlers.showWindow = [this](ShowCommand command) { applyShowCommand(command); };
    handlers.registered = [this](uint32_t number, uint32_t wParam, uint32_t lParam) {
        m_queue.post(
            WindowMessage{WindowId::MainDialog, number, wParam, static_cast<intptr_t>(lParam)});
    };
    m_endpoint = std::make_unique<X11InstanceEndpoint>(*this, std::move(handlers));
    m_frame = std::make_unique<X11WindowFrame>(
        *this, [this](QPoint corner) { m_normalFramePosition = corner; });
    if (m_singleShotMessage != 0) m_endpoint->listenFor("WM_SINGLE_SHOT", m_singleShotMessage);

    m_statusLabel->clear();
    m_endpoint->publishCaption(StatusLabelId, QString());
    m_liveStatus = std::make_unique<LiveStatus>(
        m_resources, [this](const QString& line) { m_statusLabel->setText(line); });
    if (m_liveFigures) m_liveStatus->setSource(m_liveFigures);
    TrayStatusIcon::Commands commands;
    commands.startStop = [post] { post(control::StartButton); };
    commands.pauseResume = [post] { post(control::PauseButton); };
    commands.show = [this] { applyWindowAction(engine::WindowAction::RestoreAndActivate); };
    m_tray = std::make_unique<TrayStatusIcon>(m_resources, std::move(commands));
    showRow(Row::Idle);
    m_endpoint->publishFilesClosed(m_filesClosed);
    m_endpoint->markMainWindow();
    // Once the loop runs: the window is shown or kept hidden by then, which decides whether a
    // key in use elsewhere is reported.
    QTimer::singleShot(0, this, [this] {
        if (!m_hotKeys) return;
        m_hotKeys->registrar().RegisterAll();
        m_hotKeys->start();
    });
    return true;
}

void CZentrelDlg::setHotKeysDisabled(bool disabled) {
    m_hotKeysDisabled = disabled;
    if (!m_hotKeys) return;
    if (disabled) {
        m_hotKeys->registrar().UnregisterAll();
    } else {
        m_hotKeys->registrar().RegisterAll();
    }
}

void CZentrelDlg::setOptionPage(int index, QWidget* page) {
    if (index < 0 || index >= static_cast<int>(m_pages.size()) || m_created) return;
    delete m_pages[static_cast<size_t>(index)];
    m_pages[static_cast<size_t>(index)] = page;
}

void CZentrelDlg::createPages() {
    auto tell = [this](const QString& text) { showMessage(text); };
    m_screenArea = new CMyPropertyPage2(m_resources, m_settings, this);
    m_aviFile = new CMyPropertyPage3(m_resources, m_settings, this);
    m_sound = new CMyPropertyPage4(m_resources, m_settings, this);
    m_screenArea->setAreaPicker(m_picker);
    // The keys go while the user picks, so a hot key pressed then reaches no recorder command,
    // and come back afterwards unless automation has turned them off.
    m_screenArea->setAroundPick(
        [this] {
            if (m_hotKeys) m_hotKeys->registrar().UnregisterAll();
        },
        [this] {
            if (m_hotKeys && !m_hotKeysDisabled) m_hotKeys->registrar().RegisterAll();
        });
    m_aviFile->setCatalog(m_catalog);
    m_aviFile->setSoundPage(m_sound);
    m_sound->setMirror([this](bool checked) { m_aviFile->mirrorRecordSound(checked); });
    for (OptionPageForm* page :
         std::initializer_list<OptionPageForm*>{m_screenArea, m_sound, m_aviFile}) {
        page->setMessageSink(tell);
        const OptionPageInfo* info = findOptionPage(page->page());
        // A page whose template is missing or damaged stays an empty tab, so the rest of the
        // window still works.
        if (!page->create()) {
            std::fprintf(stderr, "Zentrel: dialog template %d cannot be used.\n", info->templateId);
        }
        m_pages[static_cast<size_t>(info->tabIndex)] = page;
    }
}

void CZentrelDlg::setAreaPicker(AreaPicker* picker) {
    m_picker = picker;
    if (m_screenArea) m_screenArea->setAreaPicker(picker);
}

void CZentrelDlg::setLiveFigures(std::function<LiveFigures()> source) {
    m_liveFigures = std::move(source);
    if (m_liveStatus) m_liveStatus->setSource(m_liveFigures);
}

void CZentrelDlg::setHelpFolder(const QString& folder) {
    m_help = std::make_unique<HtmlHelp>(folder);
}

void CZentrelDlg::refreshPages() {
    for (const OptionPageInfo& info : optionPages()) refreshPage(info.page);
}

void CZentrelDlg::refreshPage(OptionPage page) {
    const OptionPageInfo* info = findOptionPage(page);
    if (!info) return;
    QWidget* widget = m_pages[static_cast<size_t>(info->tabIndex)];
    if (auto* form = qobject_cast<OptionPageForm*>(widget)) {
        form->refresh();
    } else if (auto* hotKeys = qobject_cast<hotkeys::CMyPropertyPage1*>(widget)) {
        hotKeys->refresh();
    } else if (widget && widget->metaObject()->indexOfMethod("refresh()") >= 0) {
        // Pages of other folders (the notes' Other_Options page) offer their refresh by name.
        QMetaObject::invokeMethod(widget, "refresh");
    }
}

void CZentrelDlg::buildMenu() {
    // The screen-note commands join this menu with the notes page. Commands others added
    // before the window was made (the version check) follow the window's own.
    QAction* first = m_systemMenu->actions().value(0, nullptr);
    auto* about = new QAction(m_resources.string(StringId::AboutMenuItem), m_systemMenu);
    connect(about, &QAction::triggered, this, [this] { OnAbout(); });
    m_systemMenu->insertAction(first, about);
}

void CZentrelDlg::contextMenuEvent(QContextMenuEvent* event) {
    if (m_systemMenu) m_systemMenu->popup(event->globalPos());
}

void CZentrelDlg::OnAbout() {
    setFocus();
    CAboutDlg about(m_resources, this);
    if (about.create()) about.exec();
}

void CZentrelDlg::OnDefaults() {
    const MessageAnswer answer = ZenMessage::show(
        m_resources.string(StringId::DefaultsQuestion).toStdString(),
        m_resources.string(TitleIdle).toStdString(), MessageButtons::YesNo, MessageIcon::Question,
        isVisible() ? this : nullptr, [this](QMessageBox& box) { m_openMessages.push_back(&box); });
    std::erase_if(m_openMessages, [](const QPointer<QMessageBox>& box) { return box.isNull(); });
    if (answer != MessageAnswer::Yes) return;
    m_settings.resetToDefaults();
    if (m_aviFile) m_aviFile->selectCompressorEntry(0);
    refreshPages();
}

QString CZentrelDlg::currentTopic() const {
    // The topic of the page on show: after tabs were taken away, a tab's position no longer
    // says which page it holds.
    QWidget* current = m_tabControl->currentWidget();
    for (const OptionPageInfo& info : optionPages()) {
        if (m_pages[static_cast<size_t>(info.tabIndex)] == current) {
            return QString::fromUtf8(info.name.data(), qsizetype(info.name.size()));
        }
    }
    return {};
}

void CZentrelDlg::OnHelp() {
    const QString topic = currentTopic();
    if (!topic.isEmpty()) m_help->ShowHelp(topic);
}

void CZentrelDlg::showFrameRateReport(const engine::FrameRateReport& report) {
    CDlgFrameRateInfo dialog(m_resources, *m_help, isVisible() ? this : nullptr);
    const bool built = dialog.create(report);
    // Without a display (or with the tests' sink) the figures go where messages go.
    if (!built || m_messageSink || !ZenMessage::canShowWindows()) {
        showMessage(dialog.text());
        return;
    }
    // The end after the recording is requested once this returns, so it waits for the user.
    dialog.exec();
}

void CZentrelDlg::setSingleShotMessage(uint32_t number) {
    m_singleShotMessage = number;
    if (m_endpoint && number != 0) m_endpoint->listenFor("WM_SINGLE_SHOT", number);
}

void CZentrelDlg::postCommand(uintptr_t wParam) {
    // While the writer is behind, the queue holds a frame notice for every tick, and the command
    // waits behind them: a stop would take effect only seconds later, with every frame grabbed
    // meanwhile in the file. The recorder hears of the stop now and grabs nothing more; the
    // queued command then writes out the ring and closes the file.
    if ((wParam & 0xFFFFu) == control::StartButton &&
        recordState() != engine::RecordingState::Idle && m_recorder) {
        m_recorder->requestStop();
    }
    m_queue.post(WindowMessage{WindowId::MainDialog, msg::WM_COMMAND, wParam, 0});
}

engine::RecordingState CZentrelDlg::recordState() const {
    return m_recorder ? m_recorder->recordingState() : engine::RecordingState::Idle;
}

void CZentrelDlg::insertTabs() {
    // The pages of later parts (hot keys, notes) hold an empty page until they come.
    for (size_t i = 0; i < m_pages.size(); ++i) {
        if (!m_pages[i]) m_pages[i] = new QWidget(this);
        m_tabControl->addTab(m_pages[i], m_resources.string(optionPages()[i].tabTextId));
    }
    m_tabControl->setCurrentIndex(0);
}

void CZentrelDlg::RestoreAllTabs() {
    while (m_tabControl->count() > 0) m_tabControl->removeTab(0);
    insertTabs();
    if (QWidget* current = m_tabControl->currentWidget()) current->setFocus();
}

void CZentrelDlg::restorePosition() {
    m_savedFrameCorner = fittedFrameCorner();
    if (m_savedFrameCorner) move(*m_savedFrameCorner);
}

std::optional<QPoint> CZentrelDlg::fittedFrameCorner() const {
    const int32_t winX = m_settings.WinX;
    const int32_t winY = m_settings.WinY;
    if (winX < -499 || winY < -499) return std::nullopt;
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return std::nullopt;
    const QRect desktop = screen->availableGeometry();
    QRect frame(winX, winY, width(), height());
    if (frame.left() <= 0) frame.moveLeft(1);
    if (frame.top() <= 0) frame.moveTop(1);
    if (frame.x() + frame.width() > desktop.width()) {
        frame.moveLeft(frame.x() - (frame.x() + frame.width() - desktop.width()));
    }
    if (frame.y() + frame.height() > desktop.height()) {
        frame.moveTop(frame.y() - (frame.y() + frame.height() - desktop.height()));
    }
    return frame.topLeft();
}

void CZentrelDlg::setButtonText(QPushButton* button, int controlId, int stringId) {
    const QString text = m_resources.string(stringId);
    button->setText(text);
    if (m_endpoint) m_endpoint->publishCaption(controlId, text);
}

void CZentrelDlg::showRow(Row row) {
    int iconId = IconIdle;
    int titleId = TitleIdle;
    int startTextId = caption::Start;
    int pauseTextId = caption::StartPaused;
    if (row == Row::Recording) {
        iconId = IconRecording;
        titleId = TitleRecording;
        startTextId = caption::Stop;
        pauseTextId = caption::Pause;
    } else if (row == Row::Paused) {
        iconId = IconPaused;
        titleId = TitlePaused;
        startTextId = caption::Stop;
        pauseTextId = caption::Resume;
    }
    m_currentIcon = m_resources.icon(iconId);
    if (!m_currentIcon.isNull()) setWindowIcon(m_currentIcon);
    setWindowTitle(m_resources.string(titleId));
    setButtonText(m_startButton, control::StartButton, startTextId);
    setButtonText(m_pauseButton, control::PauseButton, pauseTextId);
    if (m_endpoint) m_endpoint->publishRecordState(static_cast<int32_t>(row));
    m_playButton->setEnabled(row == Row::Idle);
    for (QWidget* page : m_pages) {
        if (page) page->setEnabled(row == Row::Idle);
    }
    if (m_tray) m_tray->setState(static_cast<TrayStatusIcon::State>(row), windowTitle());
    if (m_liveStatus) {
        const bool wasRunning = m_liveStatus->running();
        if (row == Row::Idle) {
            m_liveStatus->stopped();
        } else if (!wasRunning) {
            QFont plain = m_statusLabel->font();
            plain.setUnderline(false);
            m_statusLabel->setFont(plain);
            m_liveStatus->started(row == Row::Paused);
        } else if (row == Row::Paused) {
            m_liveStatus->paused();
        } else {
            m_liveStatus->resumed();
        }
    }
}

intptr_t CZentrelDlg::onMessage(const WindowMessage& message) {
    switch (message.message) {
        case msg::WM_COMMAND:
            switch (static_cast<int>(message.wParam & 0xFFFF)) {
                case control::StartButton:
                    OnStart();
                    break;
                case control::PauseButton:
                    OnPause();
                    break;
                case control::PlayButton:
                    OnPlay();
                    break;
                case control::CloseCommand:
                    OnClose();
                    break;
                case DefaultsButtonId:
                    OnDefaults();
                    break;
                case HelpCommandId:
                    OnHelp();
                    break;
                default:
                    break;
            }
            return 0;
        case msg::WM_CLOSE:
            std::erase_if(m_awaitedMessages, [](const auto& box) { return box.isNull(); });
            if (message.wParam == CloseAfterRecording && !m_awaitedMessages.empty()) {
                m_closeWhenMessagesSeen = true;
                return 0;
            }
            close(message.wParam == CloseSessionEnding ? CloseKind::SessionEnding
                                                       : CloseKind::Close);
            return 0;
        case msg::WM_TIMER:
            if (m_recorder) m_recorder->onTimerMessage(message.wParam);
            return 0;
        case msg::WM_HOTKEY:
            onHotKey(message.wParam, message.lParam);
            return 0;
        case msg::WM_HOOK_KEY:
            return m_hotKeys
                       ? m_hotKeys->onHookKey(static_cast<uint32_t>(message.wParam), message.lParam)
                       : 0;
        case msg::WM_NOTES_CHANGED:
            if (m_hotKeys) m_hotKeys->notesChanged(message.wParam != 0);
            return 0;
        default:
            break;
    }
    if (m_singleShotMessage != 0 && message.message == m_singleShotMessage) {
        if (recordState() == engine::RecordingState::Paused && m_recorder) {
            m_recorder->CaptureOneFrame();
        }
        return 0;
    }
    return 0;
}

void CZentrelDlg::onHotKey(uintptr_t id, intptr_t keyData) {
    const bool idle = recordState() == engine::RecordingState::Idle;
    auto postCommand = [this](int command) {
        m_queue.post(WindowMessage{WindowId::MainDialog, msg::WM_COMMAND,
                                   static_cast<uintptr_t>(command), 0});
    };
    switch (id) {
        case 1:
            // A start waits until this message is done; a stop runs at once. The capture loop
            // asks for its own stop as hot key 1 without a key: that one never starts a
            // recording when it arrives after the recording ended some other way.
            if (!idle) {
                OnStart();
            } else if (keyData != 0) {
                postCommand(control::StartButton);
            }
            break;
        case 2:
            if (idle) {
                postCommand(control::PauseButton);
            } else {
                OnPause();
            }
            break;
        case 3:
            if (recordState() == engine::RecordingState::Paused && m_recorder) {
                m_recorder->CaptureOneFrame();
            }
            break;
        case 4:
            if (m_hotKeys) m_hotKeys->togglePanLocked();
            break;
        default:
            break;
    }
}

void CZentrelDlg::setSingleShotLive(bool live) {
    if (m_hotKeys) m_hotKeys->registrar().setSingleShotLive(live);
}

void CZentrelDlg::clickSettingsChanged() {
    if (m_hotKeys) m_hotKeys->clickSettingsChanged();
}

void CZentrelDlg::OnStart() {
    if (!m_created) return;
    m_startButton->setFocus();
    if (!m_recorder) return;
    if (recordState() != engine::RecordingState::Idle) {
        // The recorder calls recordingEnded, which returns the window to idle.
        m_recorder->StopRecording();
        return;
    }
    showRow(Row::Recording);
    clickSettingsChanged();
    startRecordingIn(engine::StartMode::Record);
}

void CZentrelDlg::startRecordingIn(engine::StartMode mode) {
    // The recorder has shown why and returned to idle; the end it asked for comes after the
    // message, and the program then says by its exit code that nothing was recorded.
    if (m_beforeStart) m_beforeStart();
    if (!m_recorder->StartRecording(mode) && m_settings.ExitAfterRecording != 0) {
        m_exitRecordingFailedToStart = true;
    }
}

void CZentrelDlg::OnPause() {
    if (!m_created) return;
    m_startButton->setFocus();
    if (!m_recorder) return;
    const bool showWhilePaused =
        !m_hiddenOnRequest && m_settings.WndHide == toInt(WndHideMode::HideShowPaused);
    switch (recordState()) {
        case engine::RecordingState::Recording:
            m_recorder->pauseRecording();
            setSingleShotLive(true);
            showRow(Row::Paused);
            if (showWhilePaused) applyWindowAction(engine::WindowAction::ShowNoActivate);
            break;
        case engine::RecordingState::Paused:
            m_recorder->resumeRecording();
            setSingleShotLive(false);
            if (showWhilePaused) applyWindowAction(engine::WindowAction::Hide);
            showRow(Row::Recording);
            break;
        case engine::RecordingState::Idle:
            showRow(Row::Paused);
            clickSettingsChanged();
            startRecordingIn(engine::StartMode::Paused);
            if (recordState() == engine::RecordingState::Paused) setSingleShotLive(true);
            break;
    }
}

void CZentrelDlg::OnPlay() {
    const QString name = QString::fromStdString(m_settings.AVIFileName);
    if (name.isEmpty()) return;
    const QString path = QFileInfo(name).absoluteFilePath();
    auto cannotPlay = [this, path](const QString& why) {
        showMessage(QStringLiteral("Couldn't play %1: %2").arg(path, why));
    };
    if (!QFileInfo(path).isFile()) {
        cannotPlay(QStringLiteral("there is no such file."));
        return;
    }
    // xdg-open tells by its exit code whether a program took the file; it stays as long as
    // the player it starts does, so it is watched, not waited for.
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (opener.isEmpty()) {
        // Without it the desktop's own ways (portal, desktop environment) are all there is.
        if (!QDesktopServices::openUrl(QUrl::fromLocalFile(path))) {
            cannotPlay(
                QStringLiteral("no program to open AVI files was found (xdg-open is not "
                               "installed and the desktop offers none)."));
        }
        return;
    }
    auto* process = new QProcess(this);
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    connect(process, &QProcess::errorOccurred, this, [process, opener, cannotPlay](auto error) {
        if (error != QProcess::FailedToStart) return;
        cannotPlay(QStringLiteral("%1 could not be started.").arg(opener));
        process->deleteLater();
    });
    connect(process, &QProcess::finished, this,
            [process, cannotPlay](int exitCode, QProcess::ExitStatus status) {
                process->deleteLater();
                if (status != QProcess::NormalExit || exitCode == 0) return;
                // xdg-open's codes: 3 no program for the file's type, 4 the program failed.
                if (exitCode == 3) {
                    cannotPlay(
                        QStringLiteral("no program for AVI files is set up on this "
                                       "desktop."));
                } else if (exitCode == 4) {
                    cannotPlay(QStringLiteral("the program for AVI files could not open it."));
                } else {
                    cannotPlay(QStringLiteral("xdg-open ended with code %1.").arg(exitCode));
                }
            });
    process->start(opener, {path});
}

void CZentrelDlg::OnClose() {
    close(CloseKind::Close);
}

void CZentrelDlg::close(CloseKind kind) {
    if (!m_created || m_ended) return;
    // Asked to close while a message waits (-exit from another process): the box goes too,
    // or its own loop would keep the program alive with no main window.
    closeOpenMessages();
    // An edit that still holds what was typed commits it, as when the focus moves on.
    if (QWidget* focused = focusWidget()) focused->clearFocus();
    if (recordState() != engine::RecordingState::Idle) OnStart();
    // The program keeps running for the automation client that holds it.
    if (m_automationAttached && kind != CloseKind::SessionEnding) {
        hide();
        return;
    }
    noteNormalPosition();
    if (m_normalFramePosition) {
        m_settings.WinX = m_normalFramePosition->x();
        m_settings.WinY = m_normalFramePosition->y();
    }
    m_ended = true;
    done(QDialog::Accepted);
}

void CZentrelDlg::closeOpenMessages() {
    for (const QPointer<QMessageBox>& box : m_openMessages) {
        if (box) box->done(QMessageBox::Ok);
    }
}

void CZentrelDlg::DeleteTab(int index) {
    const int count = m_tabControl->count();
    if (index < 0 || index >= count || count < 2) return;
    // The page stays with the dialog: restoring the tabs attaches it again.
    m_tabControl->removeTab(index);
    m_tabControl->setCurrentIndex(0);
    if (QWidget* current = m_tabControl->currentWidget()) current->setFocus();
}

void CZentrelDlg::ActivateTab(int index) {
    const int count = m_tabControl->count();
    if (index < 0 || index >= count || count < 2) return;
    m_tabControl->setCurrentIndex(index);
    if (QWidget* current = m_tabControl->currentWidget()) current->setFocus();
}

void CZentrelDlg::applyWindowAction(engine::WindowAction action) {
    switch (action) {
        case engine::WindowAction::None:
            break;
        case engine::WindowAction::Minimize:
            showMinimizedMapped();
            break;
        case engine::WindowAction::Hide:
            hide();
            break;
        case engine::WindowAction::ShowNoActivate: {
            const bool before = testAttribute(Qt::WA_ShowWithoutActivating);
            setAttribute(Qt::WA_ShowWithoutActivating, true);
            show();
            setAttribute(Qt::WA_ShowWithoutActivating, before);
            break;
        }
        case engine::WindowAction::RestoreAndActivate:
            showNormal();
            raise();
            activateWindow();
            break;
    }
}

void CZentrelDlg::showMinimizedMapped() {
    // Minimised before it is mapped, the window comes up normal under a window manager (the
    // initial state it is mapped with says normal): map it first, then ask for the icon.
    if (!isVisible()) show();
    showMinimized();
}

void CZentrelDlg::applyShowCommand(ShowCommand command) {
    switch (command) {
        case ShowCommand::Hide:
            hide();
            break;
        case ShowCommand::Show:
            show();
            break;
        case ShowCommand::Minimize:
            showMinimizedMapped();
            break;
        case ShowCommand::Restore:
            showNormal();
            break;
    }
}

void CZentrelDlg::showMessage(const QString& text, MessageKind kind) {
    if (m_messageSink) {
        m_messageSink(text);
        return;
    }
    // Also for the terminal the program was started from, and the one place the text stays
    // once the program is ending and no box is shown any more.
    std::fprintf(stderr, "Zentrel: %s\n", text.toLocal8Bit().constData());
    std::fflush(stderr);
    if (m_ended) return;
    ZenMessage::show(text.toStdString(), m_resources.string(TitleIdle).toStdString(),
                     MessageButtons::Ok, MessageIcon::Warning, isVisible() ? this : nullptr,
                     [this, kind](QMessageBox& box) {
                         m_openMessages.push_back(&box);
                         if (kind == MessageKind::Recording) m_awaitedMessages.push_back(&box);
                     });
    std::erase_if(m_openMessages, [](const QPointer<QMessageBox>& box) { return box.isNull(); });
    std::erase_if(m_awaitedMessages, [](const QPointer<QMessageBox>& box) { return box.isNull(); });
    // The end after a recording waited for this; the close goes through the queue so that it
    // never runs inside whatever showed the message.
    if (m_awaitedMessages.empty() && m_closeWhenMessagesSeen) {
        m_closeWhenMessagesSeen = false;
        m_queue.post(WindowMessage{WindowId::MainDialog, msg::WM_CLOSE, CloseAfterRecording, 0});
    }
}

void CZentrelDlg::recordingFileClosed() {
    ++m_filesClosed;
    if (m_endpoint) m_endpoint->publishFilesClosed(m_filesClosed);
}

void CZentrelDlg::recordingEnded(const std::string& resultLine) {
    if (!m_created) return;
    if (m_liveStatus && m_liveStatus->running()) {
        m_liveStatus->stopped();
        // A recording that never got going leaves no figures behind.
        if (resultLine.empty()) m_statusLabel->clear();
    }
    // The recording may have moved the area (panning) and the pages were locked meanwhile.
    if (m_screenArea) m_screenArea->refresh();
    if (!resultLine.empty()) {
        QFont plain = m_statusLabel->font();
        plain.setUnderline(false);
        m_statusLabel->setFont(plain);
        m_statusLabel->setText(QString::fromStdString(resultLine));
        if (m_endpoint) m_endpoint->publishCaption(StatusLabelId, m_statusLabel->text());
    }
    setSingleShotLive(false);
    showRow(Row::Idle);
    if (m_settings.ExitAfterRecording != 0) {
        m_queue.post(WindowMessage{WindowId::MainDialog, msg::WM_CLOSE, CloseAfterRecording, 0});
    }
}

QString CZentrelDlg::buttonText(int controlId) const {
    if (controlId == control::StartButton && m_startButton) return m_startButton->text();
    if (controlId == control::PauseButton && m_pauseButton) return m_pauseButton->text();
    if (controlId == control::PlayButton && m_playButton) return m_playButton->text();
    return {};
}

QString CZentrelDlg::statusText() const {
    return m_statusLabel ? m_statusLabel->text() : QString();
}

void CZentrelDlg::closeEvent(QCloseEvent* event) {
    // The window manager's close goes the way of the Close command; that ends the dialog
    // itself when it should.
    event->ignore();
    m_queue.post(WindowMessage{WindowId::MainDialog, msg::WM_CLOSE, 0, 0});
}

void CZentrelDlg::changeEvent(QEvent* event) {
    QDialog::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && m_activationObserver) {
        m_activationObserver(isActiveWindow());
    }
}

void CZentrelDlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Sent before the native window is mapped. The layout may have grown the window since its
    // native window was made; Qt would then set the native geometry once more when it maps it,
    // and from then on place the window, not its frame, at the point. So the native window gets
    // the size now and the saved corner, fitted with that size, as its frame's. Later shows keep
    // the place the window manager gave it.
    if (m_savedFrameCorner && !event->spontaneous()) {
        m_savedFrameCorner.reset();
        QWindow* window = windowHandle();
        const auto corner = fittedFrameCorner();
        if (window && corner) {
            move(*corner);
            window->resize(size());
            window->setFramePosition(*corner);
        }
    } else if (m_frameCornerWhenHidden && !event->spontaneous()) {
        if (QWindow* window = windowHandle()) {
            move(*m_frameCornerWhenHidden);
            window->setFramePosition(*m_frameCornerWhenHidden);
        }
    }
    m_frameCornerWhenHidden.reset();
    m_hiddenOnRequest = false;
}

void CZentrelDlg::hideEvent(QHideEvent* event) {
    // Not for a minimised window (the window manager hides it and keeps its place).
    if (!event->spontaneous() && !isMinimized()) {
        noteNormalPosition();
        m_frameCornerWhenHidden = m_normalFramePosition;
    }
    QDialog::hideEvent(event);
}

void CZentrelDlg::noteNormalPosition() {
    if (m_frame && m_frame->available()) {
        if (const auto corner = m_frame->normalTopLeft()) m_normalFramePosition = corner;
        return;
    }
    // Off X, Qt's frame is all there is.
    constexpr Qt::WindowStates NotNormal =
        Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen;
    if (isVisible() && !(windowState() & NotNormal)) {
        m_normalFramePosition = frameGeometry().topLeft();
    }
}

}  // namespace zentrel

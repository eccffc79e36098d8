#include "session/ProgramSession.h"

#include <QColorDialog>
#include <QEventLoop>
#include <QGuiApplication>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "app/ApplyRecordingOptions.h"
#include "app/OptionPage.h"
#include "app/RegisteredMessages.h"
#include "audio/SoundRecorder.h"
#include "compressor/LibavVideoCompressorService.h"
#include "compressor/RegistryCompressorSettingsStore.h"
#include "engine/LinuxRecorderPlatform.h"
#include "engine/Recorder.h"
#include "engine/SoundRecorderSound.h"
#include "notes/CCursorDlg.h"
#include "notes/NoteFont.h"
#include "notes/ProgramNotes.h"
#include "outside/ResourceFormat.h"
#include "outside/ResourceIds.h"
#include "outside/ZenMessage.h"
#include "pulse/PulseWaveInDriver.h"
#include "registry/RegistryStore.h"
#include "session/SessionAreaPicker.h"
#include "ui/DialogHotKeys.h"
#include "ui/LiveStatus.h"
#include "ui/ServiceCompressorCatalog.h"
#include "ui/SessionEndWatcher.h"
#include "ui/X11InstanceFinder.h"

namespace zentrel {

ProgramSession::ProgramSession(Environment environment)
    : QueuedRecorderHost(m_uiQueue),
      m_environment(std::move(environment)),
      m_queueNotifier(m_uiQueue.wakeFd(), QSocketNotifier::Read),
      m_recorderSettings(m_environment.settings) {
    // The dialog's own loop decides when the program ends. Qt would otherwise end every loop
    // when the last visible window closes: a message box closed while the main window is
    // hidden for a recording.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    QObject::connect(&m_queueNotifier, &QSocketNotifier::activated,
                     [this] { m_uiQueue.dispatchNext(); });
    m_uiQueue.setDispatcher([this](const WindowMessage& message) { return dispatch(message); });
    m_dialog =
        std::make_unique<CZentrelDlg>(m_environment.resources, m_environment.settings, m_uiQueue);
    if (m_environment.messageSink) {
        m_dialog->setMessageSink(
            [sink = m_environment.messageSink](const QString& text) { sink(text.toStdString()); });
    }
}

ProgramSession::~ProgramSession() {
    // Whatever the recording and the dialog still post is for windows that are going away.
    m_uiQueue.setDispatcher(nullptr);
    m_router.setWindowHandler(WindowId::MainDialog, nullptr);
    m_handlers.clear();
    m_hotKeys.reset();
    m_notes.reset();
    m_dialog->setRecorder(nullptr);
    m_recorder.reset();
    m_desktop.reset();
    m_sound.reset();
}

ProgramSession::Outcome ProgramSession::run(const std::vector<std::string>& args) {
    if (auto ended = applyCommandLine(args)) return *ended;
    buildRecorder();
    return runDialog();
}

std::optional<ProgramSession::Outcome> ProgramSession::applyCommandLine(
    const std::vector<std::string>& args) {
    RecordingSettings& settings = m_environment.settings;
    // Only this run's command line asks for these.
    settings.RecordAtStart = 0;
    settings.ExitAfterRecording = 0;
    m_options = RecordingOptions::parse(args, X11InstanceFinder::windowArea);
    // What the parse made of values that are not plain numbers, for the terminal.
    for (const std::string& note : m_options.notes) {
        ZenMessage::note(note);
    }
    const std::string& launchDirectory = m_environment.launchDirectory;
    if (m_options.aviFileName && !m_options.aviFileName->empty() &&
        m_options.aviFileName->front() != '/' && !launchDirectory.empty()) {
        m_options.aviFileName =
            (std::filesystem::path(launchDirectory) / *m_options.aviFileName).string();
    }
    if (!applyRecordingOptions(m_options, settings)) {
        // Recording under the previous name would overwrite a file nobody named.
        ZenMessage::note("-a: the file name is longer than a path may be (" +
                         std::to_string(PATH_MAX - 1) + " characters); nothing was recorded.");
        return Outcome::RefusedOptions;
    }
    if (m_options.registerOnly) {
        // What registers is the program's to give; an installer runs this unattended, so
        // the outcome is told by the exit code and on the terminal.
        if (!m_environment.registerAutomation) {
            ZenMessage::note(
                "-regonly: this program has no automation server; nothing was registered.");
            return Outcome::RegisterFailed;
        }
        return m_environment.registerAutomation() ? Outcome::RegisterOnly : Outcome::RegisterFailed;
    }
    return std::nullopt;
}

void ProgramSession::buildRecorder() {
    RecordingSettings& settings = m_environment.settings;
    m_platform = m_environment.platform;
    if (m_environment.recordOnDisplay) {
        // The sound input connects to the sound server only when a recording with sound
        // starts; without one such a recording has a silent track.
        m_waveIn = std::make_unique<PulseWaveInDriver>();
        m_sound =
            std::make_unique<SoundRecorder>(*m_waveIn, m_uiQueue, SoundRecorder::programFolder());
        // Compressor configurations live in the service's own registry key, apart from the
        // recorder's settings.
        m_compressorService = std::make_unique<compressor::LibavVideoCompressorService>(
            std::make_shared<compressor::RegistryCompressorSettingsStore>(
                RegistryStore::processStore()));
        m_desktop = std::make_unique<engine::LinuxRecorderPlatform>(
            "", m_compressorService.get(), engine::LinuxRecorderPlatform::OutputFactory{},
            [this, &settings] {
                return std::make_unique<engine::SoundRecorderSound>(*m_sound, settings.ClickVolume,
                                                                    settings.FPSPlay);
            });
        if (!m_desktop->ok()) tell(m_desktop->error());
        m_platform = m_desktop.get();
        m_areaIndicator = std::make_unique<area::X11AreaIndicator>("");
        // Hot keys, input hooks and the Hot_Keys page live on the desktop only.
        m_hotKeys = std::make_unique<DialogHotKeys>(*m_dialog, m_environment.resources, settings,
                                                    m_uiQueue);
        if (!m_environment.areaPicker) {
            m_areaPicker = std::make_unique<SessionAreaPicker>(
                settings, [this](const std::string& text) { tell(text); });
        }
        // The screen notes: read from the registry now, written back when the session ends.
        notes::ProgramNotes::Environment notesEnvironment(settings, m_uiQueue);
        notesEnvironment.registryKeyPath = notes::ProgramNotes::notesKeyPath(
            m_environment.resources.string(StringId::ProductKeyName).toStdString());
        notesEnvironment.owner = m_dialog.get();
        m_notes = std::make_unique<notes::ProgramNotes>(notesEnvironment);
        m_notes->loadFromRegistry();
        m_hotKeys->control().setNotes(&m_notes->keys());
        m_notes->attachToSystemMenu(m_dialog->systemMenu());
        auto* otherPage =
            new notes::CCursorDlg({m_environment.resources, settings, &m_notes->menu(),
                                   [this] { m_hotKeys->control().clickSettingsChanged(); },
                                   [this](uint32_t colour) -> std::optional<uint32_t> {
                                       const QColor chosen = QColorDialog::getColor(
                                           notes::NoteFont::colour(colour), m_dialog.get());
                                       if (!chosen.isValid()) return std::nullopt;
                                       return notes::NoteFont::stored(chosen);
                                   }},
                                  m_dialog.get());
        if (otherPage->ok()) {
            m_dialog->setOptionPage(findOptionPage(OptionPage::Other)->tabIndex, otherPage);
        } else {
            delete otherPage;
        }
    }

    compressor::VideoCompressorService* service =
        m_compressorService ? m_compressorService.get() : m_environment.compressorService;
    if (service) {
        m_catalog = std::make_unique<ServiceCompressorCatalog>(
            *service, m_environment.resources, ServiceCompressorCatalog::screenBitsPerPixel());
        m_catalog->setMessageSink([this](const QString& text) { tell(text.toStdString()); });
        m_dialog->setCompressorCatalog(m_catalog.get());
    }
    m_dialog->setAreaPicker(m_environment.areaPicker ? m_environment.areaPicker
                                                     : m_areaPicker.get());

    m_control = m_environment.recorder;
    if (!m_control && m_platform) {
        m_recorder = std::make_unique<engine::Recorder>(*this, *m_platform, m_recorderSettings);
        m_recorder->setCustomCursors(m_environment.customCursors);
        m_recorder->setAreaIndicator(m_areaIndicator.get());
        m_control = m_recorder.get();
    }
    m_dialog->setRecorder(m_control);
    if (m_recorder) {
        // Counters the recorder keeps for its result line, read twice a second.
        m_dialog->setLiveFigures([this] {
            return LiveFigures{m_recorder->frameCount(), m_recorder->dropCount(),
                               m_recorder->fileName(), m_recorder->bytesWritten()};
        });
    }
    if (m_sound) {
        m_dialog->setBeforeStart([this, &settings] {
            m_sound->prepareWaveFormat(settings.SoundSampRate, settings.SoundSampSize);
        });
    }
    registerHandlers();
}

AutomationNotes* ProgramSession::automationNotes() {
    return m_notes ? &m_notes->automation() : nullptr;
}

void ProgramSession::registerHandlers() {
    if (m_notes) {
        // The notes learn where the recorded area is when a recording starts; movable notes
        // follow it while it pans.
        RecordingSettings& settings = m_environment.settings;
        m_handlers.push_back(m_events.subscribe([this, &settings](const RecorderEvent& event) {
            if (event.kind == RecorderEventKind::Started) {
                m_notes->setNoteArea(settings.StartX, settings.StartY, settings.Width,
                                     settings.Height, false);
            } else if (event.kind == RecorderEventKind::AreaMoved) {
                m_notes->setNoteArea(event.startX, event.startY, settings.Width, settings.Height,
                                     true);
            }
        }));
    }
    // The sound's own messages first: returned wave buffers, filled blocks (WM_TIMER above 2)
    // and mouse clicks for the click sounds.
    if (m_sound) {
        m_handlers.push_back(
            m_router.handleAll([this](const WindowMessage& message) -> std::optional<intptr_t> {
                const bool recording = m_dialog->recordState() == engine::RecordingState::Recording;
                switch (m_sound->handleMessage(message, recording)) {
                    case SoundMessage::Handled:
                        return 0;
                    case SoundMessage::WriteFailed:
                        if (m_dialog->recordState() != engine::RecordingState::Idle)
                            m_dialog->OnStart();
                        m_dialog->showMessage(
                            m_environment.resources.string(StringId::SoundWriteFailed));
                        return 0;
                    case SoundMessage::NotSound:
                        break;
                }
                return std::nullopt;
            }));
    }
    m_router.setWindowHandler(WindowId::MainDialog, [this](const WindowMessage& message) {
        return m_dialog->onMessage(message);
    });
}

ProgramSession::Outcome ProgramSession::runDialog() {
    // Inside the process the message takes a number of the queue's own range; other programs
    // send it by name, which the dialog's window listens for.
    m_dialog->setSingleShotMessage(RegisteredMessages::registerMessage("WM_SINGLE_SHOT"));
    // The session (or the terminal) ending closes the program like its Close command, so a
    // recording still running is written out completely and the settings are kept.
    m_sessionEnd = std::make_unique<SessionEndWatcher>([this] {
        m_uiQueue.post(
            WindowMessage{WindowId::MainDialog, msg::WM_CLOSE, CZentrelDlg::CloseSessionEnding, 0});
    });

    CZentrelDlg& dialog = *m_dialog;
    if (!dialog.Create()) return Outcome::NoWindow;
    const bool recordAtStart = m_environment.settings.RecordAtStart != 0;
    const bool hidden = m_options.startHidden || m_environment.startedForAutomation;
    dialog.setHiddenOnRequest(hidden);
    if (recordAtStart) {
        if (!m_options.startHidden) {
            dialog.setAttribute(Qt::WA_ShowWithoutActivating, true);
            dialog.applyWindowAction(engine::WindowAction::Minimize);
            dialog.setAttribute(Qt::WA_ShowWithoutActivating, false);
        }
        dialog.OnStart();
        publishRecorderChanges();
    }
    // A recording started above has set the window the way `WndHide` asks; showing it now
    // would undo a hide. Hidden, nothing of ours took the focus, so whoever had it keeps it.
    if (!hidden && !recordAtStart) dialog.show();

    // The dialog's own loop: it ends with the Close command or the close request after a
    // recording that was to end the program. No window closing ends it otherwise.
    // A recording that could not start may already have ended the dialog (after its message,
    // or -exit while the message was shown): a loop entered now would never end.
    QEventLoop loop;
    QObject::connect(&dialog, &QDialog::finished, &loop, &QEventLoop::quit);
    if (!dialog.ended()) loop.exec();

    if (dialog.recordState() != engine::RecordingState::Idle) dialog.OnStart();
    publishRecorderChanges();
    return dialog.exitRecordingFailedToStart() ? Outcome::StartFailed : Outcome::Closed;
}

intptr_t ProgramSession::dispatch(const WindowMessage& message) {
    const intptr_t result = m_router.dispatch(message);
    publishRecorderChanges();
    return result;
}

void ProgramSession::publishRecorderChanges(std::optional<int32_t> finalFrameCount) {
    RecorderSnapshot now;
    if (m_control) {
        now.state = m_control->recordingState();
        now.frameCount = m_control->frameCount();
    }
    if (finalFrameCount) now.frameCount = *finalFrameCount;
    now.startX = m_environment.settings.StartX;
    now.startY = m_environment.settings.StartY;
    m_events.track(now);
}

void ProgramSession::tell(const std::string& text) {
    if (m_environment.messageSink) {
        m_environment.messageSink(text);
        return;
    }
    ZenMessage::show(text, m_environment.resources.string(StringId::ProductKeyName).toStdString(),
                     MessageButtons::Ok, MessageIcon::Warning);
}

bool ProgramSession::hiddenOnRequest() {
    return m_dialog->hiddenOnRequest();
}

bool ProgramSession::automationStarted() {
    return m_dialog->automationStarted();
}

void ProgramSession::applyWindowAction(engine::WindowAction action) {
    m_dialog->applyWindowAction(action);
}

std::string ProgramSession::resourceString(int32_t id) {
    return m_environment.resources.string(id).toStdString();
}

void ProgramSession::showMessage(const std::string& text) {
    m_dialog->showMessage(QString::fromStdString(text));
}

void ProgramSession::showFrameRateReport(const engine::FrameRateReport& report) {
    m_dialog->showFrameRateReport(report);
}

void ProgramSession::recordingFileClosed() {
    m_dialog->recordingFileClosed();
}

void ProgramSession::recordingEnded(const engine::RecordingResult& result,
                                    const std::string& resultLine) {
    // The stop is told before the dialog turns to what is next (the close after recording),
    // with the count of the file as closed (the running count is spoilt by an abort).
    publishRecorderChanges(result.frameCount);
    // The counts alone do not say where the recording went (the name may have been numbered,
    // or taken from another folder than the user thinks): the path goes below them.
    std::string status = resultLine;
    if (!status.empty() && !result.fileName.empty()) {
        std::string savedAs = resourceString(StringId::RecordingSavedAs);
        if (savedAs.empty()) savedAs = "Saved as %s";
        status += "\n" + formatResource(savedAs, {result.fileName});
    }
    m_dialog->recordingEnded(status);
}

}  // namespace zentrel

#include "ui/MainDialogRun.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "app/ApplyRecordingOptions.h"
#include "app/RecordingOptions.h"
#include "app/RegisteredMessages.h"
#include "audio/SoundRecorder.h"
#include "compressor/LibavVideoCompressorService.h"
#include "compressor/RegistryCompressorSettingsStore.h"
#include "engine/CompressorServiceAdapter.h"
#include "engine/LinuxRecorderPlatform.h"
#include "engine/SettingsRecordAccess.h"
#include "engine/SoundRecorderSound.h"
#include "outside/ResourceIds.h"
#include "pulse/PulseWaveInDriver.h"
#include "registry/RegistryStore.h"
#include "ui/CZentrelDlg.h"
#include "ui/DialogRecorderLink.h"
#include "ui/DialogSettingsRecord.h"
#include "ui/MainDialogSession.h"
#include "ui/QueuePump.h"
#include "ui/SessionEndWatcher.h"
#include "ui/X11WindowArea.h"

namespace zentrel {

MainDialogRun::Outcome MainDialogRun::run(const std::vector<std::string>& args,
                                          Environment& environment) {
    RecordingSettings& settings = environment.settings;
    // The dialog's own loop decides when the program ends. Qt would otherwise end every loop
    // when the last visible window closes: a message box closed while the main window is
    // hidden for a recording.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    MessageQueue queue;
    QueuePump pump(queue);

    DialogSettingsRecord dialogSettings(settings);
    engine::SettingsRecordAccess recorderSettings(settings);
    CZentrelDlg dialog(environment.resources, dialogSettings, queue);
    settings.RecordAtStart = 0;
    settings.ExitAfterRecording = 0;

    RecordingOptions options = RecordingOptions::parse(args, X11WindowArea::lookup);
    for (const std::string& note : options.notes)
        std::fprintf(stderr, "Zentrel: %s\n", note.c_str());
    if (options.aviFileName && !options.aviFileName->empty() &&
        options.aviFileName->front() != '/' && !environment.launchDirectory.empty()) {
        options.aviFileName =
            (std::filesystem::path(environment.launchDirectory) / *options.aviFileName).string();
    }
    applyRecordingOptions(options, settings);
    if (options.registerOnly) {
        // The automation server is not part of this build yet; say so instead of pretending.
        std::fprintf(stderr,
                     "Zentrel: -regonly: the automation server is not available in "
                     "this version; nothing was registered.\n");
        return Outcome::RegisterOnly;
    }

    // The desktop's recording platform. The sound input connects to the sound server only
    // when a recording with sound starts; without one such a recording has a silent track.
    std::unique_ptr<PulseWaveInDriver> waveIn;
    std::unique_ptr<SoundRecorder> sound;
    std::unique_ptr<compressor::LibavVideoCompressorService> service;
    std::unique_ptr<engine::CompressorServiceAdapter> compressors;
    std::unique_ptr<engine::LinuxRecorderPlatform> desktop;
    engine::RecorderPlatform* platform = environment.platform;
    if (environment.recordOnDisplay) {
        waveIn = std::make_unique<PulseWaveInDriver>();
        sound = std::make_unique<SoundRecorder>(*waveIn, queue, SoundRecorder::programFolder());
        // Compressor configurations live in the service's own registry key, apart from the
        // recorder's settings.
        service = std::make_unique<compressor::LibavVideoCompressorService>(
            std::make_shared<compressor::RegistryCompressorSettingsStore>(
                RegistryStore::processStore()));
        compressors = std::make_unique<engine::CompressorServiceAdapter>(*service);
        desktop = std::make_unique<engine::LinuxRecorderPlatform>(
            "", compressors.get(), engine::LinuxRecorderPlatform::OutputFactory{},
            [&sound, &settings] {
                return std::make_unique<engine::SoundRecorderSound>(*sound, settings.ClickVolume,
                                                                    settings.FPSPlay);
            });
        if (!desktop->ok()) std::fprintf(stderr, "Zentrel: %s\n", desktop->error().c_str());
        platform = desktop.get();
    }

    std::unique_ptr<DialogRecorderLink> link;
    if (platform) {
        link = std::make_unique<DialogRecorderLink>(dialog, environment.resources, queue, *platform,
                                                    recorderSettings);
        link->recorder().setCustomCursors(environment.customCursors);
        if (sound) {
            link->setBeforeStart([&sound, &settings] {
                sound->prepareWaveFormat(settings.SoundSampRate, settings.SoundSampSize);
            });
        }
    }
    // Inside the process the message takes a number of the queue's own range; other programs
    // send it by name, which the dialog's window listens for.
    dialog.setSingleShotMessage(RegisteredMessages::registerMessage("WM_SINGLE_SHOT"));
    queue.setDispatcher([&](const WindowMessage& message) -> intptr_t {
        // The sound's own messages first: returned wave buffers, filled blocks (WM_TIMER above
        // 2) and mouse clicks for the click sounds.
        if (sound) {
            switch (sound->handleMessage(
                message, dialog.recordState() == engine::RecordingState::Recording)) {
                case SoundMessage::Handled:
                    return 0;
                case SoundMessage::WriteFailed:
                    if (dialog.recordState() != engine::RecordingState::Idle) dialog.OnStart();
                    dialog.showMessage(environment.resources.string(StringId::SoundWriteFailed));
                    return 0;
                case SoundMessage::NotSound:
                    break;
            }
        }
        return message.target == WindowId::MainDialog ? dialog.onMessage(message) : 0;
    });

    // The session (or the terminal) ending closes the program like its Close command, so a
    // recording still running is written out completely and the settings are kept.
    SessionEndWatcher sessionEnd([&queue] {
        queue.post(WindowMessage{WindowId::MainDialog, msg::WM_CLOSE, 0, 0});
    });

    MainDialogSession::StartRequest request;
    request.recordAtStart = settings.RecordAtStart != 0;
    request.startHidden = options.startHidden;
    request.automation = environment.startedForAutomation;
    const bool ran = MainDialogSession::run(dialog, request);
    const bool startFailed = dialog.exitRecordingFailedToStart();

    // Whatever the recording and the dialog still post is for windows that are going away.
    queue.setDispatcher(nullptr);
    link.reset();
    desktop.reset();
    sound.reset();
    if (!ran) return Outcome::NoWindow;
    return startFailed ? Outcome::StartFailed : Outcome::Closed;
}

}  // namespace zentrel

#include "MainDialogRun.h"

#include <QCoreApplication>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "ApplyRecordingOptions.h"
#include "CZentrelDlg.h"
#include "DialogRecorderLink.h"
#include "DialogSettingsRecord.h"
#include "MainDialogSession.h"
#include "QueuePump.h"
#include "RecordingOptions.h"
#include "RegisteredMessages.h"
#include "SettingsRecordAccess.h"
#include "X11WindowArea.h"

namespace zentrel {

MainDialogRun::Outcome MainDialogRun::run(const std::vector<std::string>& args,
                                          Environment& environment) {
    RecordingSettings& settings = environment.settings;
    MessageQueue queue;
    QueuePump pump(queue);

    DialogSettingsRecord dialogSettings(settings);
    engine::SettingsRecordAccess recorderSettings(settings);
    CZentrelDlg dialog(environment.resources, dialogSettings, queue);
    settings.RecordAtStart = 0;
    settings.ExitAfterRecording = 0;

    RecordingOptions options = RecordingOptions::parse(args, X11WindowArea::lookup);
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

    std::unique_ptr<DialogRecorderLink> link;
    if (environment.platform) {
        link = std::make_unique<DialogRecorderLink>(dialog, environment.resources, queue,
                                                    *environment.platform, recorderSettings);
    }
    // Inside the process the message takes a number of the queue's own range; other programs
    // send it by name, which the dialog's window listens for.
    dialog.setSingleShotMessage(RegisteredMessages::registerMessage("WM_SINGLE_SHOT"));
    queue.setDispatcher([&dialog](const WindowMessage& message) -> intptr_t {
        return message.target == WindowId::MainDialog ? dialog.onMessage(message) : 0;
    });

    MainDialogSession::StartRequest request;
    request.recordAtStart = settings.RecordAtStart != 0;
    request.startHidden = options.startHidden;
    request.automation = environment.startedForAutomation;
    const bool ran = MainDialogSession::run(dialog, request);

    // Whatever the recording and the dialog still post is for windows that are going away.
    queue.setDispatcher(nullptr);
    link.reset();
    return ran ? Outcome::Closed : Outcome::NoWindow;
}

}  // namespace zentrel

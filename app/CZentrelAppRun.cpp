#include <memory>

#include "app/CZentrelApp.h"
#include "app/ProgramFiles.h"
#include "app/ProgramVersion.h"
#include "app/RecordingRepair.h"
#include "automation/AutomationRegistration.h"
#include "automation/AutomationServer.h"
#include "engine/CustomCursorLoader.h"
#include "outside/ResourceIds.h"
#include "outside/ZenMessage.h"
#include "outside/ZenRes.h"
#include "session/ProgramSession.h"
#include "versioncheck/PersistenceProfileValues.h"
#include "versioncheck/VersionCheckController.h"

namespace zentrel {

bool CZentrelApp::registerAutomationServer() {
    std::string error;
    if (!automation::writeRegistration(automation::userRegistrationFiles(), programFilePath(),
                                       &error)) {
        // Said on the terminal only: nobody may be there to close a box.
        ZenMessage::note("-regonly: " + error + "; the automation server is not registered.");
        return false;
    }
    return true;
}

// The normal run: the main dialog from its creation to its end, then the settings are saved.
int CZentrelApp::runMainDialog() {
    if (!ZenMessage::canShowWindows()) {
        ZenMessage::show("no X display to record from; set DISPLAY to a running X server.",
                         "Zentrel");
        return 1;
    }
    // The user's cursor scheme, read once the settings are loaded; recordings draw its cursors.
    engine::CustomCursorTable customCursors;
    engine::CustomCursorLoader::LoadCustomCursors(customCursors);
    // A recording cut off in an earlier run (its reserve file is still there) is offered for
    // repair before anything else happens; a program started for a client asks nobody.
    if (!m_startedForAutomation) {
        RecordingRepair::offerAtStartUp(m_settings.AVIFileName, m_settings.KeyFrames);
    }
    DialogResources resources;
    ProgramSession::Environment environment{m_settings, resources};
    environment.customCursors = &customCursors;
    environment.recordOnDisplay = true;
    environment.startedForAutomation = m_startedForAutomation;
    environment.launchDirectory = m_launchDirectory;
    environment.registerAutomation = [] { return registerAutomationServer(); };
    ProgramSession::Outcome outcome = ProgramSession::Outcome::NoWindow;
    {
        // The recording platform and the windows are gone before the settings are saved.
        ProgramSession session(std::move(environment));
        if (auto ended = session.applyCommandLine(m_arguments)) {
            outcome = *ended;
        } else {
            session.buildRecorder();
            // Started for a client: the object it asked for goes on the bus before the window
            // is made; its calls are taken once the dialog runs. Nobody to serve, nothing to do.
            std::unique_ptr<AutomationServer> automation;
            if (m_startedForAutomation) {
                automation = std::make_unique<AutomationServer>(session);
                if (!automation->start()) return 1;
            }
            // The version check takes part through the window's activation: the bar when a
            // newer version is known, a check in the background now and then.
            versioncheck::PersistenceProfileValues versionProfile(m_persistence);
            versioncheck::VersionCheckController::Services versionServices;
            versionServices.languageCode = ZenRes::string(StringId::LanguageCode);
            versionServices.programName = ZenRes::qstring(StringId::ProductKeyName);
            versionServices.homePageAddress = m_homePageAddress;
            versionServices.lastAttemptSec = lastVersionCheckAttempt();
            CZentrelDlg& dialog = session.dialog();
            versioncheck::VersionCheckController versionCheck(
                dialog, resources, versionProfile,
                {program_version::Major, program_version::Minor, program_version::Patch},
                versionServices);
            if (QMenu* menu = dialog.systemMenu()) versionCheck.offerCommandIn(*menu);
            dialog.setActivationObserver([&](bool active) {
                versionCheck.onActivationChanged(
                    active, dialog.recordState() != engine::RecordingState::Idle);
            });
            outcome = session.runDialog();
            dialog.setActivationObserver(nullptr);
        }
    }
    switch (outcome) {
        case ProgramSession::Outcome::Closed:
            saveSettingsAtExit();
            return 0;
        case ProgramSession::Outcome::StartFailed:
            saveSettingsAtExit();
            return 1;
        case ProgramSession::Outcome::RegisterOnly:
            return 0;
        case ProgramSession::Outcome::RegisterFailed:
            // The caller must not count on a registration that was not made.
            return 1;
        case ProgramSession::Outcome::NoWindow:
        case ProgramSession::Outcome::RefusedOptions:
            return 1;
    }
    return 1;
}

}  // namespace zentrel

#include <memory>

#include "app/CZentrelApp.h"
#include "app/ProgramFiles.h"
#include "automation/AutomationRegistration.h"
#include "automation/AutomationServer.h"
#include "engine/CustomCursorLoader.h"
#include "outside/ZenMessage.h"
#include "session/ProgramSession.h"

namespace zentrel {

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
    DialogResources resources;
    ProgramSession::Environment environment{m_settings, resources};
    environment.customCursors = &customCursors;
    environment.recordOnDisplay = true;
    environment.startedForAutomation = m_startedForAutomation;
    environment.launchDirectory = m_launchDirectory;
    environment.registerAutomation = [] {
        std::string error;
        if (!automation::writeRegistration(automation::userRegistrationFiles(), programFilePath(),
                                           &error)) {
            ZenMessage::note("-regonly: " + error + "; the automation server is not registered.");
            return false;
        }
        return true;
    };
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
            outcome = session.runDialog();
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
            return 1;
    }
    return 1;
}

}  // namespace zentrel

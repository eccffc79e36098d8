#include "app/CZentrelApp.h"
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
    ProgramSession::Outcome outcome = ProgramSession::Outcome::NoWindow;
    {
        // The recording platform and the windows are gone before the settings are saved.
        ProgramSession session(std::move(environment));
        outcome = session.run(m_arguments);
    }
    switch (outcome) {
        case ProgramSession::Outcome::Closed:
            saveSettingsAtExit();
            return 0;
        case ProgramSession::Outcome::StartFailed:
            saveSettingsAtExit();
            return 1;
        case ProgramSession::Outcome::RegisterOnly:
            // Nothing could be registered, so the caller must not count on it.
            return 1;
        case ProgramSession::Outcome::NoWindow:
            return 1;
    }
    return 1;
}

}  // namespace zentrel

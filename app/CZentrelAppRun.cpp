#include <cstdio>

#include "app/CZentrelApp.h"
#include "engine/CustomCursorLoader.h"
#include "outside/ZenMessage.h"
#include "ui/MainDialogRun.h"
#include "ui/ZenResDialogResources.h"

namespace zentrel {

// The normal run: the main dialog from its creation to its end, then the settings are saved.
int CZentrelApp::runMainDialog() {
    if (!ZenMessage::canShowWindows()) {
        std::fprintf(stderr,
                     "Zentrel: no X display to record from; set DISPLAY to a running X server.\n");
        return 1;
    }
    // The user's cursor scheme, read once the settings are loaded; recordings draw its cursors.
    engine::CustomCursorTable customCursors;
    engine::CustomCursorLoader::LoadCustomCursors(customCursors);
    ZenResDialogResources resources;
    MainDialogRun::Environment environment{m_settings, resources};
    environment.customCursors = &customCursors;
    environment.recordOnDisplay = true;
    environment.startedForAutomation = m_startedForAutomation;
    environment.launchDirectory = m_launchDirectory;
    switch (MainDialogRun::run(m_arguments, environment)) {
        case MainDialogRun::Outcome::Closed:
            saveSettingsAtExit();
            return 0;
        case MainDialogRun::Outcome::StartFailed:
            saveSettingsAtExit();
            return 1;
        case MainDialogRun::Outcome::RegisterOnly:
            // Nothing could be registered, so the caller must not count on it.
            return 1;
        case MainDialogRun::Outcome::NoWindow:
            return 1;
    }
    return 1;
}

}  // namespace zentrel

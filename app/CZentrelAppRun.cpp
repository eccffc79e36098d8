#include <cstdio>

#include "CompressorServiceAdapter.h"
#include "LinuxRecorderPlatform.h"
#include "MainDialogRun.h"
#include "ZenResDialogResources.h"
#include "app/CZentrelApp.h"
#include "compressor/LibavVideoCompressorService.h"
#include "compressor/MemoryCompressorSettingsStore.h"
#include "outside/ZenMessage.h"

namespace zentrel {

// The normal run: the main dialog from its creation to its end, then the settings are saved.
int CZentrelApp::runMainDialog() {
    if (!ZenMessage::canShowWindows()) {
        std::fprintf(stderr,
                     "Zentrel: no X display to record from; set DISPLAY to a running X server.\n");
        return 1;
    }
    ZenResDialogResources resources;
    // Compressor configurations are kept for the run; storing them with the settings comes
    // with the compressor options page.
    compressor::LibavVideoCompressorService service(
        std::make_shared<compressor::MemoryCompressorSettingsStore>());
    engine::CompressorServiceAdapter compressors(service);
    engine::LinuxRecorderPlatform platform("", &compressors);
    if (!platform.ok()) std::fprintf(stderr, "Zentrel: %s\n", platform.error().c_str());
    MainDialogRun::Environment environment{m_settings, resources};
    environment.platform = &platform;
    environment.startedForAutomation = m_startedForAutomation;
    environment.launchDirectory = m_launchDirectory;
    switch (MainDialogRun::run(m_arguments, environment)) {
        case MainDialogRun::Outcome::Closed:
            saveSettingsAtExit();
            return 0;
        case MainDialogRun::Outcome::RegisterOnly:
            // Nothing could be registered, so the caller must not count on it.
            return 1;
        case MainDialogRun::Outcome::NoWindow:
            return 1;
    }
    return 1;
}

}  // namespace zentrel

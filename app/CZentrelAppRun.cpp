#include <cstdio>

#include "app/CZentrelApp.h"
#include "app/RecordingOptions.h"
#include "outside/ZenRes.h"
#include "registry/RegistryStore.h"

namespace zentrel {

// The normal run. Until the main dialog exists this applies the command
// line's recording options, reports what was loaded and saves the settings,
// so that a run still leaves them stored as a full run would.
int CZentrelApp::runMainDialog() {
    m_settings.RecordAtStart = 0;
    m_settings.ExitAfterRecording = 0;
    RecordingOptionsResult options = applyRecordingOptions(m_settings, m_arguments, {});
    if (options.regOnly) return 0;
    std::string source = m_persistence.optionsFilePath().empty()
                             ? RegistryStore::processStore().hiveFile(Hive::CurrentUser).string()
                             : m_persistence.optionsFilePath();
    std::printf("Zentrel: resource library %s%s loaded.\n", m_programDirectory.c_str(),
                ZenRes::FileName);
    std::printf(
        "Zentrel: settings loaded from %s: %dx%d at (%d, %d), %g frames per second, "
        "next file %s.\n",
        source.c_str(), m_settings.Width.load(), m_settings.Height.load(), m_settings.StartX.load(),
        m_settings.StartY.load(), m_settings.FPS, m_settings.AVIFileName.c_str());
    std::fflush(stdout);
    saveSettingsAtExit();
    return 0;
}

}  // namespace zentrel

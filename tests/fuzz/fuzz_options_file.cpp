// An options file of any content is read into the settings as -initfrom and the automatic
// import do, then written back out.
#include <cstdint>

#include "FuzzInputFile.h"
#include "app/SettingsPersistence.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    using namespace zentrel;
    const std::string& path = fuzz::writeInput(".ini", data, size);
    static RegistryStore store(RegistryStore::filesBelow("/nonexistent-zentrel-fuzz"));
    RecordingSettings settings;
    settings.applyDefaults("/docs");
    SettingsPersistence persistence(settings, store);
    if (!persistence.ReadOptionsFile(path)) return 0;
    persistence.setOptionsMode(true);
    persistence.LoadState();
    persistence.LoadKeys();
    persistence.SaveState();
    persistence.SaveKeys();
    persistence.WriteOptionsFile(false);
    persistence.setOptionsMode(false);
    return 0;
}

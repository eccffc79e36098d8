// What the settings cost at start-up and exit: loading State and Keys from
// the registry file, saving them (one locked, flushed file replacement per
// key), and the options-file dump. Figures only; nothing here is asserted.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "app/SettingsPersistence.h"

using namespace zentrel;
namespace fs = std::filesystem;

namespace {

// A temporary folder that lives as long as the object. Each benchmark declares it first, so it is
// removed last, after the store that works on files inside it.
struct Folder {
    fs::path path;
    Folder() {
        // mkdtemp() writes the final name over the X's, so it needs a string of its own to modify.
        std::string tmpl = (fs::temp_directory_path() / "zentrel-bench.XXXXXX").string();
        path = ::mkdtemp(tmpl.data());
    }
    ~Folder() { fs::remove_all(path); }
};

void saveBothKeys(benchmark::State& state) {
    Folder folder;
    RegistryStore store(RegistryStore::filesBelow(folder.path));
    RecordingSettings settings;
    SettingsPersistence persistence(settings, store);
    for (auto _ : state) {
        persistence.SaveState();
        persistence.SaveKeys();
    }
    // Read after the loop, so the size lookup isn't timed; the saves have put the file there by
    // then.
    state.counters["bytes"] = static_cast<double>(fs::file_size(folder.path / "HKCU.reg"));
}
BENCHMARK(saveBothKeys)->Unit(benchmark::kMillisecond);

void loadBothKeysFromAFreshStore(benchmark::State& state) {
    Folder folder;
    {
        // This store fills the file and is gone before the timing starts, so the loads below can't
        // draw on what it held in memory.
        RegistryStore store(RegistryStore::filesBelow(folder.path));
        RecordingSettings settings;
        SettingsPersistence persistence(settings, store);
        persistence.SaveState();
        persistence.SaveKeys();
    }
    // Building the store, the settings and the persistence object is inside the loop and counts
    // toward the time, as it would at a start.
    for (auto _ : state) {
        RegistryStore store(RegistryStore::filesBelow(folder.path));
        RecordingSettings settings;
        SettingsPersistence persistence(settings, store);
        persistence.LoadState();
        persistence.LoadKeys();
        benchmark::DoNotOptimize(settings.Width.load());
    }
}
BENCHMARK(loadBothKeysFromAFreshStore)->Unit(benchmark::kMicrosecond);

// A hive that other parts have filled (notes, install entries): the save
// re-reads and rewrites all of it.
void saveIntoALargeHive(benchmark::State& state) {
    Folder folder;
    RegistryStore store(RegistryStore::filesBelow(folder.path));
    {
        // Filling the hive happens before the loop and isn't timed. Each note holds 200
        // characters, so an argument of 100 gives 20000 characters of text and 10000 gives
        // 2000000.
        auto notes =
            RegistryKey::create(Hive::CurrentUser, "Software\\Morvanix\\Zentrel\\Notes", store);
        for (int i = 0; i < state.range(0); ++i) {
            notes->setText("Note" + std::to_string(i), std::string(200, 'n'));
        }
    }
    RecordingSettings settings;
    SettingsPersistence persistence(settings, store);
    for (auto _ : state) {
        // Saves State alone, so compare this with half of a saveBothKeys pass, which saves two
        // keys.
        persistence.SaveState();
    }
    state.counters["bytes"] = static_cast<double>(fs::file_size(folder.path / "HKCU.reg"));
}
BENCHMARK(saveIntoALargeHive)->Arg(100)->Arg(10000)->Unit(benchmark::kMillisecond);

void dumpOptionsFile(benchmark::State& state) {
    Folder folder;
    RegistryStore store(RegistryStore::filesBelow(folder.path));
    RecordingSettings settings;
    SettingsPersistence persistence(settings, store);
    // Has to come before the first dump, so that the file lands in the temporary folder and goes
    // with it.
    persistence.setDefaultOptionsFile((folder.path / "Zenli2.ini").string());
    for (auto _ : state) benchmark::DoNotOptimize(persistence.dumpOptionsFile());
}
BENCHMARK(dumpOptionsFile)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

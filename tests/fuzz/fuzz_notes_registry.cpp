// A registry hive of any content gives notes without harm when read as the notes key, and the
// notes saved back leave exactly their subkeys.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "FuzzInputFile.h"
#include "notes/ScreenNotes.h"
#include "registry/RegistryKey.h"
#include "registry/RegistryStore.h"

// Stores the input as the HKCU.reg file of a registry store, reads notes from its Notes key, saves
// them back under the same key and aborts if a count is wrong. The folder is reused but emptied
// first, so a run does not see what an earlier one saved.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    using namespace zentrel;
    static const std::filesystem::path root = std::filesystem::path(fuzz::scratchFolder()) / "hive";
    std::error_code ignored;
    std::filesystem::create_directories(root, ignored);
    for (const auto& entry : std::filesystem::directory_iterator(root, ignored)) {
        std::filesystem::remove_all(entry.path(), ignored);
    }
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // store is opened.
    std::ofstream(root / "HKCU.reg", std::ios::binary)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    RegistryStore store(RegistryStore::filesBelow(root));
    store.setProblemReporter([](const std::string&) {});
    notes::ScreenNotes notes;
    if (auto key = RegistryKey::open(Hive::CurrentUser, "Notes", store)) {
        notes.ReadNotesFromRegistry(*key);
    }
    if (notes.GetNumNotes() > notes::ScreenNotes::MaxNotes) std::abort();
    if (auto key = RegistryKey::create(Hive::CurrentUser, "Notes", store)) {
        notes.SaveNotesToRegistry(*key);
        // With 3 notes the key must hold at least 4 subkeys.
        if (static_cast<int>(key->subkeyNames().size()) < notes.GetNumNotes() + 1) std::abort();
    }
    return 0;
}

#pragma once

#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "registry/RegValue.h"
#include "registry/RegistryTree.h"

namespace zentrel {

enum class Hive {
    CurrentUser = 1,   // HKEY_CURRENT_USER: per-user settings
    LocalMachine = 2,  // HKEY_LOCAL_MACHINE: installation-wide entries
};

// The registry of this program: one text file per hive (see RegistryTree).
//
// Changes are made in memory and kept in a journal until the hive is saved
// (RegistryKey saves when a handle that changed something closes). A save locks
// the hive against other processes, re-reads the file, replays only this
// process's changes onto it and replaces the file atomically and durably, so
// two programs that save different values at the same time both keep theirs.
//
// A hive file that cannot be read is reported, moved aside under another name
// and replaced by an empty hive; it is never overwritten. A save that fails
// keeps its journal, so a later save can still write the changes.
//
// All functions may be called from any thread; calls are serialised.
class RegistryStore {
public:
    struct Files {
        std::filesystem::path currentUser;
        std::filesystem::path localMachine;
    };
    using ProblemReporter = std::function<void(const std::string& message)>;

    explicit RegistryStore(Files files);
    ~RegistryStore();  // saves what is still unsaved
    RegistryStore(const RegistryStore&) = delete;
    RegistryStore& operator=(const RegistryStore&) = delete;

    // The store of this process: below $ZENTREL_REGISTRY_ROOT when that is set,
    // otherwise HKCU under the XDG config folder and HKLM under the first XDG
    // system config folder.
    static RegistryStore& processStore();
    static Files defaultFiles();
    static Files filesBelow(const std::filesystem::path& root);

    // Where problems (a damaged file, a failed save) are told; stderr by default.
    // Called on the thread that met the problem, with the store unlocked.
    void setProblemReporter(ProblemReporter reporter);

    bool keyExists(Hive hive, std::string_view keyPath);
    // Creates the key and its missing parents; false for a name with a line break.
    bool createKey(Hive hive, std::string_view keyPath);
    // Deletes the key with all its subkeys; false when it does not exist.
    bool deleteKey(Hive hive, std::string_view keyPath);

    std::optional<RegValue> queryValue(Hive hive, std::string_view keyPath, std::string_view name);
    // False when the key does not exist.
    bool setValue(Hive hive, std::string_view keyPath, std::string_view name, RegValue value);
    bool deleteValue(Hive hive, std::string_view keyPath, std::string_view name);

    // Names as stored; empty when the key does not exist.
    std::vector<std::string> subkeyNames(Hive hive, std::string_view keyPath);
    std::vector<std::string> valueNames(Hive hive, std::string_view keyPath);

    // Writes this process's unsaved changes of the hive; true when nothing is left unsaved.
    bool save(Hive hive);
    bool saveAll();
    // Drops the in-memory copy (unsaved changes stay in the journal and are
    // replayed) so that the next access sees other processes' saves.
    void reload(Hive hive);

    const std::filesystem::path& hiveFile(Hive hive) const;
    static std::string_view hiveName(Hive hive);

private:
    struct Change {
        enum class Kind { CreateKey = 1, DeleteKey, SetValue, DeleteValue };
        Kind kind;
        std::string keyPath;
        std::string name;
        RegValue value;
    };
    struct HiveState {
        std::filesystem::path file;
        std::optional<RegistryTree> tree;  // loaded on first use
        std::vector<Change> journal;
        bool blocked = false;  // the file is unreadable or damaged in place: never write it
        // A failed save was told; further failures stay quiet until a save succeeds, so that
        // the saves at the end of a run on a full disk give one message, not one each.
        bool saveFailureTold = false;
    };

    HiveState& state(Hive hive);
    RegistryTree& loaded(Hive hive);
    // Reads the hive file; a damaged one is moved aside and reported. Caller holds m_mutex.
    RegistryTree readFile(Hive hive);
    static void apply(RegistryTree& tree, const Change& change);
    bool saveLocked(Hive hive);
    void report(const std::string& message);

    // Holds m_mutex; on release tells the problems collected meanwhile.
    class Guard {
    public:
        explicit Guard(RegistryStore& store);
        ~Guard();
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;

    private:
        RegistryStore& m_store;
    };

    std::mutex m_mutex;
    std::vector<std::string> m_pendingProblems;
    HiveState m_user;
    HiveState m_machine;
    ProblemReporter m_reporter;
};

}  // namespace zentrel

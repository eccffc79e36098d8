/*
 * Keeps two registry hives in memory, each backed by a text file that other processes may also
 * write. A hive is read on first use; every change is applied to its tree and appended to a
 * journal. Saving reads the file again under a lock file, replays the journal on that fresh tree
 * and replaces the file, so changes saved by others in the meantime survive. Public calls that
 * touch the hives hold a Guard, which locks the store and hands queued problems to the reporter
 * after unlocking. A hive whose file cannot be read or moved aside is blocked from saving.
 */
#include "registry/RegistryStore.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>

#include "files/DurableFile.h"

namespace zentrel {

namespace fs = std::filesystem;

namespace {

// Holds the hive's lock file for the duration of a read or a save. The lock
// sits on a file of its own because the hive file itself is replaced by rename.
class HiveLock {
public:
    // Waits until the lock is free. On failure the object is still built, and held() tells the
    // caller, who decides whether to go on without the lock.
    explicit HiveLock(const fs::path& hiveFile) {
        std::string lockPath = hiveFile.string() + ".lock";
        m_fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (m_fd < 0) return;
        while (::flock(m_fd, LOCK_EX) != 0) {
            // A signal may interrupt the wait, which is then simply repeated; other errors give up
            // the descriptor.
            if (errno != EINTR) {
                ::close(m_fd);
                m_fd = -1;
                return;
            }
        }
    }
    ~HiveLock() {
        if (m_fd >= 0) ::close(m_fd);  // closing releases the lock
    }
    HiveLock(const HiveLock&) = delete;
    HiveLock& operator=(const HiveLock&) = delete;
    bool held() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};

std::string errnoText(int error) {
    return std::strerror(error);
}

fs::path envPath(const char* name) {
    const char* value = std::getenv(name);
    // A variable set to nothing counts as unset, so the callers' fallbacks apply.
    return value && *value ? fs::path(value) : fs::path();
}

fs::path asideName(const fs::path& file) {
    char stamp[32];
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &tm);
    // HKCU.reg becomes "HKCU.reg.damaged-" plus the local time to the second; a second file within
    // that second gets "-2" at the end, so an earlier copy is not overwritten.
    fs::path aside = file.string() + ".damaged-" + stamp;
    for (int n = 2; fs::exists(aside); ++n) {
        aside = file.string() + ".damaged-" + stamp + "-" + std::to_string(n);
    }
    return aside;
}

// A save writes the new hive into "<hive file>.tmpXXXXXX" beside it and renames that over the
// hive, all while it holds the hive's lock. With the lock held, any such file is left over
// from a save that was killed before its rename, and nobody will ever finish it.
void removeStaleTemporaries(const fs::path& hiveFile) {
    const std::string prefix = hiveFile.filename().string() + ".tmp";
    constexpr size_t MkstempSuffixLength = 6;
    std::error_code ec;
    // A bare file name has an empty parent path, which cannot be listed as a folder.
    const fs::path folder = hiveFile.parent_path().empty() ? fs::path(".") : hiveFile.parent_path();
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // For HKCU.reg the prefix "HKCU.reg.tmp" has 12 characters, so only names of exactly 18 go
        // on, such as HKCU.reg.tmpA1b2C3.
        if (name.size() != prefix.size() + MkstempSuffixLength || name.rfind(prefix, 0) != 0) {
            continue;
        }
        const bool suffixOfMkstemp =
            std::all_of(name.begin() + std::ptrdiff_t(prefix.size()), name.end(),
                        [](unsigned char c) { return std::isalnum(c) != 0; });
        std::error_code typeError;
        if (suffixOfMkstemp && it->is_regular_file(typeError)) {
            // Errors are dropped, since a leftover that stays does not hinder the save.
            std::error_code removeError;
            fs::remove(it->path(), removeError);
        }
    }
}

}  // namespace

RegistryStore::RegistryStore(Files files) {
    m_user.file = std::move(files.currentUser);
    m_machine.file = std::move(files.localMachine);
}

RegistryStore::~RegistryStore() {
    // Last attempt to write journal entries that no handle has saved.
    saveAll();
}

RegistryStore::Files RegistryStore::filesBelow(const fs::path& root) {
    return {root / "HKCU.reg", root / "HKLM.reg"};
}

RegistryStore::Files RegistryStore::defaultFiles() {
    // This one variable moves both hives and takes precedence over the XDG folders.
    if (fs::path root = envPath("ZENTREL_REGISTRY_ROOT"); !root.empty()) return filesBelow(root);
    fs::path config = envPath("XDG_CONFIG_HOME");
    if (config.empty()) config = envPath("HOME") / ".config";
    std::string systemDirs = std::getenv("XDG_CONFIG_DIRS") ? std::getenv("XDG_CONFIG_DIRS") : "";
    // Only the first folder of the list is used: "/a:/b" gives "/a", and ":/b" gives nothing, so
    // /etc/xdg is taken.
    fs::path system = systemDirs.substr(0, systemDirs.find(':'));
    if (system.empty()) system = "/etc/xdg";
    return {config / "zentrel" / "HKCU.reg", system / "zentrel" / "HKLM.reg"};
}

RegistryStore& RegistryStore::processStore() {
    // Built on first use, which C++ makes thread-safe, and destroyed at normal exit, when the
    // destructor saves both hives.
    static RegistryStore store(defaultFiles());
    return store;
}

// Problems are told after the store is unlocked, so that a reporter that shows
// a message box (and runs events meanwhile) may use the store again.
RegistryStore::Guard::Guard(RegistryStore& store) : m_store(store) {
    m_store.m_mutex.lock();
}

RegistryStore::Guard::~Guard() {
    // Problems and reporter are both taken while the lock is still held; after unlocking, another
    // thread may queue new problems or replace the reporter.
    std::vector<std::string> problems = std::move(m_store.m_pendingProblems);
    m_store.m_pendingProblems.clear();
    ProblemReporter reporter = m_store.m_reporter;
    m_store.m_mutex.unlock();
    for (const auto& message : problems) {
        if (reporter) {
            reporter(message);
        } else {
            std::fprintf(stderr, "%s\n", message.c_str());
        }
    }
}

void RegistryStore::setProblemReporter(ProblemReporter reporter) {
    Guard guard(*this);
    m_reporter = std::move(reporter);
}

// Call with the store locked. The message waits until the current Guard ends.
void RegistryStore::report(const std::string& message) {
    m_pendingProblems.push_back(message);
}

std::string_view RegistryStore::hiveName(Hive hive) {
    return hive == Hive::LocalMachine ? "HKEY_LOCAL_MACHINE" : "HKEY_CURRENT_USER";
}

const fs::path& RegistryStore::hiveFile(Hive hive) const {
    return hive == Hive::LocalMachine ? m_machine.file : m_user.file;
}

RegistryStore::HiveState& RegistryStore::state(Hive hive) {
    return hive == Hive::LocalMachine ? m_machine : m_user;
}

// Comes back with an empty tree when the file is missing, unreadable or damaged. The caller must
// look at the blocked flag to tell whether saving is still allowed, and should hold the lock file,
// since a damaged file is renamed here.
RegistryTree RegistryStore::readFile(Hive hive) {
    HiveState& s = state(hive);
    std::error_code ec;
    if (!fs::exists(s.file, ec)) return RegistryTree();
    std::ifstream in(s.file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    // Catches a file that exists but could not be opened. An empty tree saved over it would wipe
    // its settings, hence the block.
    if (!in && !in.eof()) {
        s.blocked = true;
        report("The settings file " + s.file.string() +
               " cannot be read; settings are not saved there in this run.");
        return RegistryTree();
    }
    std::string problem;
    if (auto tree = RegistryTree::fromText(text.str(), hiveName(hive), problem)) {
        return std::move(*tree);
    }
    fs::path aside = asideName(s.file);
    // Moving the file away frees its name, so the next save can start a new hive while the damaged
    // one is kept.
    fs::rename(s.file, aside, ec);
    if (ec) {
        s.blocked = true;
        report("The settings file " + s.file.string() + " is damaged (" + problem +
               ") and could not be moved aside (" + ec.message() +
               "); it is left untouched and settings are not saved there in this run.");
    } else {
        report("The settings file " + s.file.string() + " is damaged (" + problem +
               "). It was kept as " + aside.string() + "; the settings stored in it are not used.");
    }
    return RegistryTree();
}

// Needs the store locked; the reference holds until the tree is reloaded or replaced by a save.
RegistryTree& RegistryStore::loaded(Hive hive) {
    HiveState& s = state(hive);
    if (!s.tree) {
        std::error_code ec;
        // Without the folder there is neither a file to read nor a place for the lock file, and
        // mere reading does not create it.
        if (fs::is_directory(s.file.parent_path(), ec)) {
            HiveLock fileLock(s.file);  // may fail in a read-only folder: read anyway
            s.tree = readFile(hive);
        } else {
            s.tree = RegistryTree();
        }
        // After reload() the tree is gone but the unsaved changes are not; replaying them keeps
        // them visible.
        for (const auto& change : s.journal) apply(*s.tree, change);
    }
    return *s.tree;
}

// Runs on the tree in memory and again on a tree freshly read for a save. The second may lack keys
// the first had, so a case must not rely on the checks made when the change was recorded.
void RegistryStore::apply(RegistryTree& tree, const Change& change) {
    switch (change.kind) {
        case Change::Kind::CreateKey:
            tree.create(change.keyPath);
            break;
        case Change::Kind::DeleteKey:
            tree.remove(change.keyPath);
            break;
        case Change::Kind::SetValue:
            // If another process deleted the key since, this creates it again and the value set
            // here still gets stored.
            tree.create(change.keyPath).setValue(change.name, change.value);
            break;
        case Change::Kind::DeleteValue:
            if (auto* node = tree.find(change.keyPath)) node->eraseValue(change.name);
            break;
    }
}

bool RegistryStore::keyExists(Hive hive, std::string_view keyPath) {
    Guard guard(*this);
    return loaded(hive).find(keyPath) != nullptr;
}

bool RegistryStore::createKey(Hive hive, std::string_view keyPath) {
    // A line break in a key name would cut its line in the hive file, and the
    // whole hive would read as damaged at the next start.
    if (keyPath.find_first_of("\r\n") != std::string_view::npos) return false;
    // Nor may a key nest deeper than a hive file may hold.
    if (RegistryTree::depthOf(keyPath) > RegistryTree::MaxKeyDepth) return false;
    Guard guard(*this);
    RegistryTree& tree = loaded(hive);
    // Success without a journal entry: there is nothing to save.
    if (tree.find(keyPath)) return true;
    Change change{Change::Kind::CreateKey, std::string(keyPath), {}, {}};
    apply(tree, change);
    state(hive).journal.push_back(std::move(change));
    return true;
}

bool RegistryStore::deleteKey(Hive hive, std::string_view keyPath) {
    Guard guard(*this);
    RegistryTree& tree = loaded(hive);
    // A path without parts names the hive itself, which cannot be deleted.
    if (RegistryTree::splitPath(keyPath).empty() || !tree.find(keyPath)) return false;
    Change change{Change::Kind::DeleteKey, std::string(keyPath), {}, {}};
    apply(tree, change);
    state(hive).journal.push_back(std::move(change));
    return true;
}

std::optional<RegValue> RegistryStore::queryValue(Hive hive, std::string_view keyPath,
                                                  std::string_view name) {
    Guard guard(*this);
    const auto* node = loaded(hive).find(keyPath);
    if (!node) return std::nullopt;
    const RegValue* value = node->findValue(name);
    // Hands out a copy, because the node may change as soon as the Guard is released.
    return value ? std::optional<RegValue>(*value) : std::nullopt;
}

bool RegistryStore::setValue(Hive hive, std::string_view keyPath, std::string_view name,
                             RegValue value) {
    Guard guard(*this);
    RegistryTree& tree = loaded(hive);
    // Setting a value does not create its key, so a handle to a deleted key gets false instead of
    // bringing the key back.
    if (!tree.find(keyPath)) return false;
    Change change{Change::Kind::SetValue, std::string(keyPath), std::string(name),
                  std::move(value)};
    // Must precede the push_back, which moves the change's contents away.
    apply(tree, change);
    state(hive).journal.push_back(std::move(change));
    return true;
}

bool RegistryStore::deleteValue(Hive hive, std::string_view keyPath, std::string_view name) {
    Guard guard(*this);
    RegistryTree& tree = loaded(hive);
    auto* node = tree.find(keyPath);
    // Deleting what is not there fails and leaves the journal as it was.
    if (!node || !node->findValue(name)) return false;
    Change change{Change::Kind::DeleteValue, std::string(keyPath), std::string(name), {}};
    apply(tree, change);
    state(hive).journal.push_back(std::move(change));
    return true;
}

std::vector<std::string> RegistryStore::subkeyNames(Hive hive, std::string_view keyPath) {
    Guard guard(*this);
    std::vector<std::string> names;
    if (const auto* node = loaded(hive).find(keyPath)) {
        // The map's key is the folded name; callers get the name kept in the node.
        for (const auto& [folded, child] : node->subkeys) names.push_back(child->name);
    }
    return names;
}

std::vector<std::string> RegistryStore::valueNames(Hive hive, std::string_view keyPath) {
    Guard guard(*this);
    std::vector<std::string> names;
    if (const auto* node = loaded(hive).find(keyPath)) {
        for (const auto& [name, value] : node->values) names.push_back(name);
    }
    return names;
}

bool RegistryStore::save(Hive hive) {
    Guard guard(*this);
    return saveLocked(hive);
}

bool RegistryStore::saveAll() {
    Guard guard(*this);
    // Both saves run before the results are combined, so a failure of the first hive does not skip
    // the second.
    bool user = saveLocked(Hive::CurrentUser);
    bool machine = saveLocked(Hive::LocalMachine);
    return user && machine;
}

void RegistryStore::reload(Hive hive) {
    Guard guard(*this);
    // Drops the tree but not the journal; the next access reads the file and replays unsaved
    // changes over it.
    state(hive).tree.reset();
}

// Merges rather than overwrites: if this process set A and another has saved B since, the new file
// holds both. Where both set the same value, the one replayed from this journal wins. Needs the
// store locked.
bool RegistryStore::saveLocked(Hive hive) {
    HiveState& s = state(hive);
    // Comes before the folder and lock file are made, so a program that only reads leaves no files
    // behind.
    if (s.journal.empty()) return true;
    auto fail = [&](const std::string& why) {
        // A failure is told once and then stays silent until a save succeeds, so repeated attempts
        // do not repeat the message.
        if (!s.saveFailureTold) {
            report("The settings could not be saved to " + s.file.string() + ": " + why + ".");
        }
        s.saveFailureTold = true;
        return false;
    };
    if (s.blocked) return false;
    std::error_code ec;
    fs::create_directories(s.file.parent_path(), ec);
    if (ec) return fail(ec.message());
    // Held until the function returns, across read, merge and replacement. Released in between,
    // another process could save in the gap and have its changes overwritten.
    HiveLock fileLock(s.file);
    if (!fileLock.held()) return fail("the lock file cannot be created (" + errnoText(errno) + ")");
    removeStaleTemporaries(s.file);
    RegistryTree merged = readFile(hive);
    // Reading may just have blocked the hive; going on would replace a file whose contents could
    // not be taken over.
    if (s.blocked) return false;
    for (const auto& change : s.journal) apply(merged, change);
    // All users may read the machine hive, while the user's own is open to its owner alone.
    mode_t mode = hive == Hive::LocalMachine ? 0644 : 0600;
    if (int error = replaceFileDurably(s.file, merged.toText(hiveName(hive)), mode)) {
        return fail(errnoText(error));
    }
    // Tree and journal change only after the file is in place; on the failures above the journal
    // stays whole for the next attempt. The new tree also brings in what other processes had
    // saved.
    s.tree = std::move(merged);
    s.journal.clear();
    s.saveFailureTold = false;
    return true;
}

}  // namespace zentrel

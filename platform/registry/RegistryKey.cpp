/*
 * Gives callers a movable handle that pairs a hive and key path with a store and passes each read
 * or write on to it. The handle holds no values itself; it remembers whether it changed something,
 * and closing or destroying it then saves the whole hive. A closed or moved-from handle has no
 * store: its queries come back empty and its changes are refused.
 */
#include "registry/RegistryKey.h"

#include <utility>

namespace zentrel {

RegistryKey::RegistryKey(RegistryStore& store, Hive hive, std::string path)
    : m_store(&store), m_hive(hive), m_path(std::move(path)) {}

std::optional<RegistryKey> RegistryKey::open(Hive hive, std::string_view path,
                                             RegistryStore& store) {
    if (!store.keyExists(hive, path)) return std::nullopt;
    return RegistryKey(store, hive, std::string(path));
}

std::optional<RegistryKey> RegistryKey::create(Hive hive, std::string_view path,
                                               RegistryStore& store) {
    // The store's createKey also succeeds for a key that is already there, so this earlier look
    // decides whether the handle starts out with something to save.
    bool existed = store.keyExists(hive, path);
    if (!existed && !store.createKey(hive, path)) return std::nullopt;
    RegistryKey key(store, hive, std::string(path));
    key.m_changed = !existed;
    return key;
}

RegistryKey::RegistryKey(RegistryKey&& other) noexcept
    : m_store(std::exchange(other.m_store, nullptr)),
      m_hive(other.m_hive),
      m_path(std::move(other.m_path)),
      m_changed(std::exchange(other.m_changed, false)) {}

RegistryKey& RegistryKey::operator=(RegistryKey&& other) noexcept {
    if (this != &other) {
        // Must come before the members are overwritten: unsaved changes belong to the old hive.
        close();
        m_store = std::exchange(other.m_store, nullptr);
        m_hive = other.m_hive;
        m_path = std::move(other.m_path);
        m_changed = std::exchange(other.m_changed, false);
    }
    return *this;
}

RegistryKey::~RegistryKey() {
    close();
}

std::optional<RegValue> RegistryKey::queryValue(std::string_view name) const {
    return m_store ? m_store->queryValue(m_hive, m_path, name) : std::nullopt;
}

std::optional<uint32_t> RegistryKey::queryDword(std::string_view name) const {
    auto value = queryValue(name);
    return value ? value->asDword() : std::nullopt;
}

std::optional<std::string> RegistryKey::queryText(std::string_view name) const {
    auto value = queryValue(name);
    return value ? value->asText() : std::nullopt;
}

bool RegistryKey::setValue(std::string_view name, RegValue value) {
    if (!m_store || !m_store->setValue(m_hive, m_path, name, std::move(value))) return false;
    m_changed = true;
    return true;
}

bool RegistryKey::setDword(std::string_view name, uint32_t value) {
    return setValue(name, RegValue::dword(value));
}

bool RegistryKey::setText(std::string_view name, std::string_view value) {
    return setValue(name, RegValue::text(value));
}

bool RegistryKey::deleteValue(std::string_view name) {
    if (!m_store || !m_store->deleteValue(m_hive, m_path, name)) return false;
    m_changed = true;
    return true;
}

std::vector<std::string> RegistryKey::subkeyNames() const {
    return m_store ? m_store->subkeyNames(m_hive, m_path) : std::vector<std::string>{};
}

std::vector<std::string> RegistryKey::valueNames() const {
    return m_store ? m_store->valueNames(m_hive, m_path) : std::vector<std::string>{};
}

std::optional<RegistryKey> RegistryKey::openSubkey(std::string_view name) const {
    if (!m_store) return std::nullopt;
    // From path "Software" the name "App" opens "Software\App". The new handle tracks its own
    // changes, apart from this one's.
    return open(m_hive, m_path + '\\' + std::string(name), *m_store);
}

std::optional<RegistryKey> RegistryKey::createSubkey(std::string_view name) const {
    if (!m_store) return std::nullopt;
    return create(m_hive, m_path + '\\' + std::string(name), *m_store);
}

bool RegistryKey::deleteSubkey(std::string_view name) {
    if (!m_store || !m_store->deleteKey(m_hive, m_path + '\\' + std::string(name))) return false;
    // The deletion counts as a change of this parent handle, which therefore saves it.
    m_changed = true;
    return true;
}

bool RegistryKey::save() {
    if (!m_store || !m_changed) return true;
    if (!m_store->save(m_hive)) return false;
    // Cleared only after success, so a later save() or close() tries again.
    m_changed = false;
    return true;
}

void RegistryKey::close() {
    // A failure is not passed on here; the changes remain in the store's journal, where a later
    // save of the hive can still write them.
    save();
    m_store = nullptr;
}

}  // namespace zentrel

/*
 * Moves the settings between the record and one of two stores, the registry or an in-memory
 * options list. Loads and saves walk the settings table in its stored order and pass each entry
 * through QueryValue or SetValue, where a null key means the options list. Both stores therefore
 * share one byte form: numbers as four bytes, lowest first, and texts with a terminating zero. The
 * list reaches a file only through ReadOptionsFile and WriteOptionsFile, so an options file has to
 * be read before a load and written after a save.
 */
#include "app/SettingsPersistence.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace zentrel {

namespace {

// Builds the number byte by byte, so the result does not depend on the machine's byte order: 40 01
// 00 00 gives 0x140, which is 320. The casts come before the shifts because a byte shifted by 24
// as a signed int could overflow.
uint32_t readDword(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// The number at the start of a value text: leading blanks and a sign allowed,
// 0 without digits; wider numbers keep their low 32 bits, so an unsigned
// colour written by another tool still reads back as the same bits.
uint32_t parseNumber(const std::string& text) {
    const char* p = text.c_str();
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\v' || *p == '\f' || *p == '\r') ++p;
    bool negative = *p == '-';
    if (*p == '-' || *p == '+') ++p;
    uint64_t value = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        // The bound keeps the multiplication far from overflowing 64 bits, while any 32-bit number
        // still passes whole.
        if (value < (uint64_t{1} << 40)) value = value * 10 + static_cast<uint64_t>(*p - '0');
    }
    uint32_t low = static_cast<uint32_t>(value);
    // Negation wraps modulo 2^32: "-1000" becomes 0xFFFFFC18, which turns back into -1000 when
    // cast to int32_t.
    return negative ? 0u - low : low;
}

}  // namespace

SettingsPersistence::SettingsPersistence(RecordingSettings& settings, RegistryStore& store)
    : m_settings(settings), m_store(store), m_profile(store, ProfileRegistryKey) {}

std::string SettingsPersistence::keyPath(SettingKey which) const {
    return "SOFTWARE\\Morvanix\\" + m_productKeyName +
           (which == SettingKey::Keys ? "\\Keys" : "\\State");
}

std::string SettingsPersistence::stateKeyPath() const {
    return keyPath(SettingKey::State);
}
std::string SettingsPersistence::keysKeyPath() const {
    return keyPath(SettingKey::Keys);
}

void SettingsPersistence::LoadState() {
    load(SettingKey::State);
}
void SettingsPersistence::LoadKeys() {
    load(SettingKey::Keys);
}
bool SettingsPersistence::SaveState() {
    return save(SettingKey::State);
}
bool SettingsPersistence::SaveKeys() {
    return save(SettingKey::Keys);
}

void SettingsPersistence::load(SettingKey which) {
    if (usesOptionsList()) {
        for (const auto* setting : loadOrder(which)) loadSetting(nullptr, *setting);
        return;
    }
    auto key = RegistryKey::open(Hive::CurrentUser, keyPath(which), m_store);
    // Without a key the record keeps what it holds, which on a first run is the table's defaults.
    if (!key) return;
    for (const auto* setting : loadOrder(which)) loadSetting(&*key, *setting);
}

// With the options list in use this changes only memory and reports true; a failure to write the
// file shows up later, in WriteOptionsFile.
bool SettingsPersistence::save(SettingKey which) {
    if (usesOptionsList()) {
        for (const auto* setting : saveOrder(which)) saveSetting(nullptr, *setting);
        return true;
    }
    auto key = RegistryKey::create(Hive::CurrentUser, keyPath(which), m_store);
    if (!key) return false;
    for (const auto* setting : saveOrder(which)) saveSetting(&*key, *setting);
    return key->save();  // one locked save for the whole key
}

void SettingsPersistence::loadSetting(const RegistryKey* key, const SettingDescriptor& setting) {
    RegType type{};
    if (setting.kind == SettingKind::Text) {
        // Room for the longest text the field holds and its terminating zero; a
        // longer stored text is not taken.
        std::vector<uint8_t> buffer(setting.maxTextLength + 1);
        // Goes in as the buffer's capacity and comes back as the stored length. A description of
        // 59 characters needs 60 bytes; anything longer comes back as MoreData and the field stays
        // unchanged.
        uint32_t size = static_cast<uint32_t>(buffer.size());
        if (QueryValue(key, setting.name, type, buffer.data(), size) != QueryResult::Success) {
            return;
        }
        // A number stored under a text name would read back as its raw bytes.
        if (type != RegType::Sz) return;
        // Stored data need not end in a zero, so the search for one stops at the size actually
        // read.
        std::string text(reinterpret_cast<const char*>(buffer.data()),
                         strnlen(reinterpret_cast<const char*>(buffer.data()), size));
        // An empty file name would leave the recorder without a target.
        if (text.empty() && setting.field == SettingField(&RecordingSettings::AVIFileName)) return;
        writeText(m_settings, setting, text);
        return;
    }
    uint8_t buffer[4] = {};
    uint32_t size = sizeof buffer;
    if (QueryValue(key, setting.name, type, buffer, size) != QueryResult::Success || size != 4) {
        return;
    }
    // A text of three characters is four bytes too; it is not a number.
    if (type != RegType::Dword) return;
    uint32_t stored = readDword(buffer);
    if (setting.kind == SettingKind::Rate) {
        writeRate(m_settings, setting, decodeRate(stored));
    } else {
        // The cast brings negative values back, such as a WinX of -1000 stored as 0xFFFFFC18.
        writeInteger(m_settings, setting, static_cast<int32_t>(stored));
    }
}

void SettingsPersistence::saveSetting(RegistryKey* key, const SettingDescriptor& setting) {
    if (setting.kind == SettingKind::Text) {
        const std::string& text = readText(m_settings, setting);
        // The size counts the terminating zero: "F2" is stored as three bytes.
        SetValue(key, setting.name, RegType::Sz, reinterpret_cast<const uint8_t*>(text.c_str()),
                 static_cast<uint32_t>(text.size() + 1));
        return;
    }
    // A rate is stored in thousandths, so 10.0 frames per second becomes 10000.
    uint32_t value = setting.kind == SettingKind::Rate
                         ? encodeRate(readRate(m_settings, setting))
                         : static_cast<uint32_t>(readInteger(m_settings, setting));
    uint8_t data[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                       static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
    SetValue(key, setting.name, RegType::Dword, data, 4);
}

// Gives both stores the registry's calling convention: size carries the buffer's capacity in and
// the value's length out. In the options list the first character decides the type, a quote
// meaning text and anything else a number.
QueryResult SettingsPersistence::QueryValue(const RegistryKey* key, std::string_view name,
                                            RegType& type, uint8_t* buffer, uint32_t& size) {
    std::vector<uint8_t> data;
    if (key) {
        auto value = key->queryValue(name);
        if (!value) return QueryResult::NotFound;
        type = value->type;
        data = value->data;
    } else {
        const std::string* text = m_options.find(name);
        if (!text) return QueryResult::NotFound;
        if (!text->empty() && text->front() == '"') {
            // The content between the first and the last character, quote or not.
            type = RegType::Sz;
            // The quoted "clip.avi" has ten characters and yields the eight between the quotes. A
            // lone quote yields an empty text, since stepping back from its end would pass the
            // start.
            data.assign(text->begin() + 1, text->size() > 1 ? text->end() - 1 : text->end());
            data.push_back(0);
        } else {
            type = RegType::Dword;
            if (size < 4) {
                size = 4;
                return QueryResult::MoreData;
            }
            uint32_t n = parseNumber(*text);
            data = {static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8),
                    static_cast<uint8_t>(n >> 16), static_cast<uint8_t>(n >> 24)};
        }
    }
    // Here type and the needed size are already set, but the buffer is untouched.
    if (data.size() > size) {
        size = static_cast<uint32_t>(data.size());
        return QueryResult::MoreData;
    }
    // An empty vector may hand out a null pointer, which memcpy must not be given even for zero
    // bytes.
    if (!data.empty()) std::memcpy(buffer, data.data(), data.size());
    size = static_cast<uint32_t>(data.size());
    return QueryResult::Success;
}

bool SettingsPersistence::SetValue(RegistryKey* key, std::string_view name, RegType type,
                                   const uint8_t* data, uint32_t size) {
    if (key) return key->setValue(name, RegValue{type, std::vector<uint8_t>(data, data + size)});
    if (type == RegType::Sz) {
        std::string text(reinterpret_cast<const char*>(data),
                         strnlen(reinterpret_cast<const char*>(data), size));
        m_options.set(name, "\"" + text + "\"");
        return true;
    }
    if (type == RegType::Dword && size == 4) {
        // Numbers are written signed, so 0xFFFFFC18 appears as -1000; parseNumber restores the
        // same bits.
        m_options.set(name, std::to_string(static_cast<int32_t>(readDword(data))));
        return true;
    }
    return false;
}

bool SettingsPersistence::ReadOptionsFile(std::optional<std::string> path) {
    m_options.clear();
    // The path is remembered even when the read fails, so a later write without a path goes to the
    // same place.
    m_lastOptionsFilePath = path ? *path : m_defaultOptionsFile;
    return m_options.readFile(m_lastOptionsFilePath);
}

bool SettingsPersistence::WriteOptionsFile(bool write, std::optional<std::string> path) {
    bool ok = true;
    if (write) ok = m_options.writeFile(path ? *path : m_lastOptionsFilePath);
    m_options.clear();
    return ok;
}

uint32_t SettingsPersistence::GetProfileInt(std::string_view section, std::string_view entry,
                                            uint32_t fallback) {
    if (!usesOptionsList()) return m_profile.readInt(section, entry, fallback);
    // The list has no sections: an entry name stands for the same value whatever section is given,
    // and it shares the list with the settings.
    const std::string* text = m_options.find(entry);
    return text && !(text->starts_with('"')) ? parseNumber(*text) : fallback;
}

bool SettingsPersistence::WriteProfileInt(std::string_view section, std::string_view entry,
                                          uint32_t value) {
    if (!usesOptionsList()) return m_profile.writeInt(section, entry, value);
    m_options.set(entry, std::to_string(static_cast<int32_t>(value)));
    return true;
}

std::string SettingsPersistence::GetProfileString(std::string_view section, std::string_view entry,
                                                  std::string_view fallback) {
    if (!usesOptionsList()) return m_profile.readString(section, entry, fallback);
    const std::string* text = m_options.find(entry);
    if (!text || !text->starts_with('"')) return std::string(fallback);
    // Drops both quotes: the four characters of a quoted F2 leave two. For a lone quote the length
    // is set to 0, because size minus 2 would wrap around.
    return text->substr(1, text->size() > 1 ? text->size() - 2 : 0);
}

bool SettingsPersistence::WriteProfileString(std::string_view section, std::string_view entry,
                                             std::string_view value) {
    if (!usesOptionsList()) return m_profile.writeString(section, entry, value);
    m_options.set(entry, "\"" + std::string(value) + "\"");
    return true;
}

// The list must have been filled beforehand. Settings it lacks keep their current values and are
// saved too. Options mode has to be off again before the saves, or they would go back into the
// list.
bool SettingsPersistence::importOptionsList() {
    setOptionsMode(true);
    LoadState();
    LoadKeys();
    // With false nothing is written; the call just empties the list.
    WriteOptionsFile(false);
    setOptionsMode(false);
    const bool state = SaveState();
    const bool keys = SaveKeys();
    // Both saves have run by now, so a failure in State does not keep Keys from being saved.
    return state && keys;
}

// The loads come before options mode is turned on, so that they read the registry. Reading the old
// file next keeps its unrelated entries, and the saves then overwrite those that belong to
// settings.
bool SettingsPersistence::dumpOptionsFile() {
    LoadState();
    LoadKeys();
    ReadOptionsFile();  // no file yet: the list starts empty
    setOptionsMode(true);
    SaveState();
    SaveKeys();
    bool written = WriteOptionsFile(true, m_defaultOptionsFile);
    setOptionsMode(false);
    return written;
}

}  // namespace zentrel

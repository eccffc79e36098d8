#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zentrel {

// The in-memory form of an options file: name and value-text pairs in file
// order. A value text is a signed decimal number or a text in double quotes.
// Names compare without regard to case and the first entry of a name counts;
// later entries of the same name are kept (and written back) but never found.
// UI thread only.
class OptionsList {
public:
    using Entry = std::pair<std::string, std::string>;

    const std::vector<Entry>& entries() const { return m_entries; }
    bool empty() const { return m_entries.empty(); }
    void clear() { m_entries.clear(); }

    // The value text of the first entry of that name.
    const std::string* find(std::string_view name) const;
    // Replaces the value text of the first entry of that name, or appends one.
    void set(std::string_view name, std::string valueText);
    void append(std::string name, std::string valueText);

    // Appends the entries of a file: lines of the form "name"  value; any other
    // line (and any line longer than 1023 characters) is skipped. False when
    // the file cannot be opened.
    bool readFile(const std::string& path);
    // Writes every entry as "\"%s\"  %s\r\n", replacing the file by rename so
    // that a crash never leaves half a file. False when it cannot be written.
    bool writeFile(const std::string& path) const;

private:
    std::vector<Entry> m_entries;
};

}  // namespace zentrel

#include "app/OptionsList.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "app/SameName.h"
#include "files/DurableFile.h"

namespace zentrel {

namespace {

constexpr size_t MaxLineChars = 1023;

// Splits one line (without its end) into name and value text; false for a
// line that is not an entry.
bool parseLine(std::string_view line, std::string& name, std::string& value) {
    if (line.empty() || line.front() != '"') return false;
    size_t close = line.find('"', 1);
    if (close == std::string_view::npos) return false;
    name.assign(line.substr(1, close - 1));
    size_t pos = close + 1;
    while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t')) ++pos;
    std::string_view rest = line.substr(pos);
    while (!rest.empty() && (rest.back() == '\r' || rest.back() == '\n')) rest.remove_suffix(1);
    value.assign(rest);
    return true;
}

}  // namespace

const std::string* OptionsList::find(std::string_view name) const {
    for (const auto& [entryName, value] : m_entries) {
        if (sameName(entryName, name)) return &value;
    }
    return nullptr;
}

void OptionsList::set(std::string_view name, std::string valueText) {
    for (auto& [entryName, value] : m_entries) {
        if (sameName(entryName, name)) {
            value = std::move(valueText);
            return;
        }
    }
    append(std::string(name), std::move(valueText));
}

void OptionsList::append(std::string name, std::string valueText) {
    m_entries.emplace_back(std::move(name), std::move(valueText));
}

bool OptionsList::readFile(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return false;
    const size_t before = m_entries.size();
    std::string line;
    bool overlong = false;
    int c;
    auto finishLine = [&] {
        std::string name, value;
        if (!overlong && parseLine(line, name, value)) append(std::move(name), std::move(value));
        line.clear();
        overlong = false;
    };
    while ((c = std::fgetc(file)) != EOF) {
        if (c == '\n') {
            finishLine();
        } else if (line.size() < MaxLineChars) {
            line += static_cast<char>(c);
        } else {
            // A line this long is no entry of ours; taking its first part would
            // store a cut-off value and its rest could pose as an entry.
            overlong = true;
        }
    }
    // A folder opens but cannot be read; a read error mid-file leaves a list
    // that would lose settings on write-back. Neither counts as read.
    bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed) {
        m_entries.resize(before);
        return false;
    }
    if (!line.empty()) finishLine();
    return true;
}

bool OptionsList::writeFile(const std::string& path) const {
    std::string data;
    for (const auto& [name, value] : m_entries) {
        data += '"';
        data += name;
        data += "\"  ";
        data += value;
        data += "\r\n";
    }
    // The new copy takes over the old one's permissions, so a file the user keeps private
    // stays private; a new file gets what the user's umask allows.
    struct stat old {};
    mode_t mode;
    if (::stat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode)) {
        mode = old.st_mode & 07777;
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    const int error = replaceFileDurably(path, data, mode);
    if (error == 0) return true;
    // A folder we may not write into can still hold a file we may write: replace its
    // contents in place then.
    if (error != EACCES && error != EROFS) return false;
    const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = writeAll(fd, data);
    ok = ::fsync(fd) == 0 && ok;
    ok = ::close(fd) == 0 && ok;
    return ok;
}

}  // namespace zentrel

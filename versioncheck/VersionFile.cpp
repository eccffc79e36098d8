/*
 * Turns the text of a version file into optional values. parse() takes the trimmed pieces from
 * readLines() in order and matches each against the known keys; parseVersion() handles the one
 * value that is not plain text. A key that never matches leaves its field empty, and when a key is
 * repeated the last usable line wins.
 */
#include "versioncheck/VersionFile.h"

#include <cstdint>

namespace zentrel::versioncheck {

namespace {

bool isTrimmed(char c) {
    // Without the cast, bytes of 128 and above would be negative where char is signed, and would
    // be trimmed as blanks.
    return static_cast<unsigned char>(c) <= 32;
}

std::string trimmed(std::string_view piece) {
    size_t begin = 0;
    size_t end = piece.size();
    while (begin < end && isTrimmed(piece[begin])) ++begin;
    while (end > begin && isTrimmed(piece[end - 1])) --end;
    return std::string(piece.substr(begin, end - begin));
}

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

}  // namespace

std::vector<std::string> VersionFile::readLines(std::string_view text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t feed = text.find('\n', start);
        // The line feed belongs to the piece it ends, as a line reader with a fixed buffer
        // sees it.
        size_t end = feed == std::string_view::npos ? text.size() : feed + 1;
        // A line of 300 characters and its line feed make 301, read as pieces of 254 and 47. The
        // second piece is matched against the keys like any other line.
        for (size_t at = start; at < end; at += MaxLineChars) {
            lines.push_back(trimmed(text.substr(at, std::min(MaxLineChars, end - at))));
        }
        start = end;
    }
    return lines;
}

std::optional<VersionNumber> VersionFile::parseVersion(std::string_view text) {
    uint32_t numbers[3] = {};
    size_t at = 0;
    for (uint32_t& number : numbers) {
        while (at < text.size() && isBlank(text[at])) ++at;
        if (at < text.size() && text[at] == '+') ++at;
        size_t digits = 0;
        uint64_t value = 0;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
            value = value * 10 + static_cast<uint64_t>(text[at] - '0');
            // Tested after each digit, so the value never exceeds 32 bits before the next
            // multiplication and cannot overflow its 64. 4294967295 passes and 4294967296 does
            // not.
            if (value > UINT32_MAX) return std::nullopt;
            ++at;
            ++digits;
        }
        // "1.2.3" ends here: after the 1 comes a dot, which is neither a blank nor a digit.
        if (digits == 0) return std::nullopt;
        number = static_cast<uint32_t>(value);
    }
    return VersionNumber{numbers[0], numbers[1], numbers[2]};
}

VersionFileValues VersionFile::parse(std::string_view text) {
    VersionFileValues values;
    struct Key {
        std::string_view name;
        std::optional<std::string> VersionFileValues::*field;
    };
    // Each key ends in a colon and a blank, so "Message: " does not match a "MessageURL: " line.
    // Lines arrive trimmed, so a key with nothing after it has lost that blank and counts as
    // absent.
    static constexpr Key TextKeys[] = {
        {"AdEngine: ", &VersionFileValues::adEngine},
        {"NewVerMsg: ", &VersionFileValues::newVersionMessage},
        {"NewVerURL: ", &VersionFileValues::newVersionLink},
        {"Message: ", &VersionFileValues::message},
        {"MessageURL: ", &VersionFileValues::messageLink},
    };
    constexpr std::string_view VersionKey = "Version: ";
    for (const std::string& line : readLines(text)) {
        std::string_view view = line;
        if (view.starts_with(VersionKey)) {
            // A damaged version line keeps the newest version known so far.
            if (auto version = parseVersion(view.substr(VersionKey.size()))) {
                values.version = version;
            }
            continue;
        }
        for (const Key& key : TextKeys) {
            if (view.starts_with(key.name)) {
                values.*key.field = std::string(view.substr(key.name.size()));
                break;
            }
        }
    }
    return values;
}

}  // namespace zentrel::versioncheck

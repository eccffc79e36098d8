#pragma once

#include <functional>
#include <string>

namespace zentrel::notes {

// Where the placeholders of a note text get their values. Each is asked only when its
// placeholder occurs; an unset one gives an empty text.
struct NotePlaceholders {
    std::function<std::string()> userName;
    std::function<std::string()> date;         // today, short form of the user's locale
    std::function<std::string()> time;         // now, in the user's locale
    std::function<std::string()> aviFileName;  // the setting AVIFileName

    // Replaces %key%, %uname%, %date%, %time%, %file% and %path% in that order; each step
    // searches the result of the ones before. Case-sensitive. UTF-8 texts are safe to search
    // bytewise: no placeholder can begin inside a multi-byte character.
    std::string expand(const std::string& text, const std::string& keyText) const;

    // The base name of a path: no folder, no extension.
    static std::string baseName(const std::string& path);
};

}  // namespace zentrel::notes

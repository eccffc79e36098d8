/*
 * Expands the placeholders of a note text in one complete pass per placeholder. The order of the
 * passes decides what inserted text can still trigger: a key text containing %date% is expanded by
 * the later date pass, while a %key% brought in by the user name stays as it is.
 */
#include "notes/NotePlaceholders.h"

namespace zentrel::notes {

namespace {

// Every occurrence, left to right; text put in is not searched again by this step.
void replaceAll(std::string& text, const std::string& what,
                const std::function<std::string()>& value) {
    size_t at = text.find(what);
    if (at == std::string::npos) return;
    // Asked once per pass, so repeated placeholders all show the same value.
    const std::string by = value ? value() : std::string();
    while (at != std::string::npos) {
        text.replace(at, what.size(), by);
        // Continuing behind the inserted text keeps a value that contains its own placeholder from
        // looping forever.
        at = text.find(what, at + by.size());
    }
}

}  // namespace

std::string NotePlaceholders::expand(const std::string& text, const std::string& keyText) const {
    std::string result = text;
    replaceAll(result, "%key%", [&keyText] { return keyText; });
    replaceAll(result, "%uname%", [this] {
        std::string name = userName ? userName() : std::string();
        // The limit counts bytes.
        if (name.size() > 127) name.resize(127);
        return name;
    });
    replaceAll(result, "%date%", date);
    replaceAll(result, "%time%", time);
    replaceAll(result, "%file%",
               [this] { return baseName(aviFileName ? aviFileName() : std::string()); });
    replaceAll(result, "%path%", aviFileName);
    return result;
}

std::string NotePlaceholders::baseName(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = name.find_last_of('.');
    // "/clips/a.b.avi" gives "a.b"; a leading dot is no extension, so ".notes" stays whole.
    if (dot != std::string::npos && dot > 0) name.resize(dot);
    return name;
}

}  // namespace zentrel::notes

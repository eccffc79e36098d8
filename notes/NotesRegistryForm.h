#pragma once

#include <string>
#include <string_view>

#include "notes/CNoteAtt.h"
#include "registry/RegistryKey.h"

namespace zentrel::notes {

// One note as the values of a registry subkey "Note%03d".
class NotesRegistryForm {
public:
    static std::string subkeyName(int index);
    // The index a subkey's name gives, 0 for a name that is no note's.
    static int subkeyIndex(std::string_view name);
    // The values in their order; when "Text" cannot be written the rest is skipped.
    static void write(RegistryKey& key, const CNoteAtt& note);
    // "Text" first: without it (or when it is not text) nothing is read and false comes back.
    // Every other value present with the right type and size goes into its field; anything
    // else leaves the field as it was.
    static bool read(const RegistryKey& key, CNoteAtt& note);
};

}  // namespace zentrel::notes

// A hive file of any content either reads as damaged or gives a tree whose text reads back
// into the same text.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "registry/RegistryTree.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    using namespace zentrel;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::string problem;
    auto tree = RegistryTree::fromText(text, "HKEY_CURRENT_USER", problem);
    if (!tree) return 0;
    const std::string saved = tree->toText("HKEY_CURRENT_USER");
    auto again = RegistryTree::fromText(saved, "HKEY_CURRENT_USER", problem);
    if (!again || again->toText("HKEY_CURRENT_USER") != saved) std::abort();
    return 0;
}

#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "registry/RegValue.h"

namespace zentrel {

// The keys and values of one hive held in memory, and their text form:
//
//   REGEDIT4
//
//   [HKEY_CURRENT_USER\SOFTWARE\Morvanix\Zentrel\State]
//   "Width"=dword:00000140
//   "AVIFileName"="/home/me/Documents/clip.avi"
//   "Blob"=hex:01,02,ff
//
// Key and value names compare without regard to ASCII case, as the settings
// code expects; a key keeps the spelling it was created with. Values keep the
// order in which they were first set; subkeys are listed by folded name.
// Not thread-safe: the store that owns a tree serialises access.
class RegistryTree {
public:
    // Keys nest at most this deep. Nothing of ours comes near it; a file nested deeper is
    // damaged, and the bound keeps the recursive freeing of a tree within the stack.
    static constexpr size_t MaxKeyDepth = 512;

    struct Node {
        std::string name;
        std::vector<std::pair<std::string, RegValue>> values;  // in the order first set
        std::map<std::string, std::unique_ptr<Node>> subkeys;  // by folded name
        std::unordered_map<std::string, size_t> valueIndex;    // folded name -> position

        const RegValue* findValue(std::string_view valueName) const;
        void setValue(std::string_view valueName, RegValue value);
        bool eraseValue(std::string_view valueName);
        // Values may be changed in place, never added or removed but by these.
    };

    RegistryTree();
    RegistryTree(RegistryTree&&) noexcept = default;
    RegistryTree& operator=(RegistryTree&&) noexcept = default;

    // Paths are backslash-separated below the hive; empty components are ignored
    // and an empty path is the hive itself.
    const Node* find(std::string_view path) const;
    Node* find(std::string_view path);
    // Creates every missing key along the path.
    Node& create(std::string_view path);
    // Removes the key with all its subkeys; false when it does not exist or is the hive.
    bool remove(std::string_view path);

    std::string toText(std::string_view hiveName) const;
    // Reads the text form; on a damaged text returns nothing and describes the
    // first fault (with its line number) in problem.
    static std::optional<RegistryTree> fromText(std::string_view text, std::string_view hiveName,
                                                std::string& problem);

    static std::vector<std::string> splitPath(std::string_view path);
    // The number of non-empty components of a path.
    static size_t depthOf(std::string_view path);
    static std::string fold(std::string_view name);

private:
    std::unique_ptr<Node> m_root;
};

}  // namespace zentrel

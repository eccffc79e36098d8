/*
 * Keeps one process-wide list of names under a mutex and derives each message number from a name's
 * position in it. Names are only ever appended, so a number stays valid once given.
 */
#include "app/RegisteredMessages.h"

#include <mutex>
#include <vector>

namespace zentrel {

namespace {
std::mutex& tableMutex() {
    static std::mutex mutex;
    return mutex;
}
std::vector<std::string>& table() {
    static std::vector<std::string> names;
    return names;
}
}  // namespace

uint32_t RegisteredMessages::registerMessage(std::string_view name) {
    std::lock_guard lock(tableMutex());
    auto& names = table();
    for (size_t i = 0; i < names.size(); ++i) {
        if (names[i] == name) return FirstNumber + static_cast<uint32_t>(i);
    }
    names.emplace_back(name);
    return FirstNumber + static_cast<uint32_t>(names.size() - 1);
}

std::optional<std::string> RegisteredMessages::nameOf(uint32_t number) {
    std::lock_guard lock(tableMutex());
    const auto& names = table();
    if (number < FirstNumber || number - FirstNumber >= names.size()) return std::nullopt;
    // The copy is made under the lock; a reference could dangle when the list grows.
    return names[number - FirstNumber];
}

}  // namespace zentrel

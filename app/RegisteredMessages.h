#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zentrel {

// Message numbers handed out by name, for messages that other programs may send too
// ("WM_SINGLE_SHOT"). Within the process a name always gets the same number, and numbers stay
// clear of the fixed message numbers; between processes the name travels, never the number.
class RegisteredMessages {
public:
    static constexpr uint32_t FirstNumber = 0xC000;

    // Any thread.
    static uint32_t registerMessage(std::string_view name);
    static std::optional<std::string> nameOf(uint32_t number);
};

}  // namespace zentrel

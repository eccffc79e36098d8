#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/RecorderTypes.h"

namespace zentrel::engine {

// The user's own cursor files for the thirteen system cursor roles, drawn into recordings in
// place of the display's cursor of that role. The display names its cursors ("left_ptr",
// "xterm", ...); each role knows the names that mean it. Filled once at start-up on the UI
// thread, read by the capture thread during recordings (never both at once).
class CustomCursorTable {
public:
    struct Role {
        int32_t id;                      // the system cursor identifier (32512 arrow, ...)
        const char* valueName;           // the value under "Control Panel\Cursors"
        std::vector<std::string> names;  // the display's names of this cursor
    };

    CustomCursorTable();

    static const std::vector<Role>& roles();

    // Reads each role's value (a cursor file path of at most 256 bytes) through `readValue`
    // and loads the file; roles without a value or with a file that cannot be loaded keep the
    // display's cursor. Earlier custom cursors are dropped first. UI thread.
    void load(const std::function<std::optional<std::string>(const std::string&)>& readValue);

    // Drops every custom cursor. UI thread.
    void clear();

    // The custom cursor for the display's cursor named `name`, or nullptr. Capture thread.
    const CursorImage* replacement(const std::string& name) const;

    bool hasCustom(int32_t roleId) const;

private:
    std::vector<std::optional<CursorImage>> m_custom;  // one per role, in table order
};

}  // namespace zentrel::engine

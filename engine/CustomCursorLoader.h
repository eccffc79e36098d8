#pragma once

#include "engine/CustomCursorTable.h"
#include "registry/RegistryStore.h"

namespace zentrel::engine {

// Fills the custom cursor table from the user's cursor scheme, the values under
// "Control Panel\Cursors" of the current user. Called once by the start-up after the settings
// are loaded. UI thread.
class CustomCursorLoader {
public:
    // Leaves the table unchanged when the key does not exist.
    static void LoadCustomCursors(CustomCursorTable& table,
                                  RegistryStore& store = RegistryStore::processStore());
};

}  // namespace zentrel::engine

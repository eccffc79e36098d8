/*
 * Opens the current user's cursor key and hands the table a reader over it, so the table itself
 * never touches the registry.
 */
#include "engine/CustomCursorLoader.h"

#include "registry/RegistryKey.h"

namespace zentrel::engine {

void CustomCursorLoader::LoadCustomCursors(CustomCursorTable& table, RegistryStore& store) {
    const std::optional<RegistryKey> key =
        RegistryKey::open(Hive::CurrentUser, "Control Panel\\Cursors", store);
    if (!key) return;
    table.load([&](const std::string& valueName) { return key->queryText(valueName); });
}

}  // namespace zentrel::engine

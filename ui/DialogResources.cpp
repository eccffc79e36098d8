/*
 * Passes lookups by number on to ZenRes; release() gives up ownership of a loaded dialog, leaving
 * it to the parent or the caller.
 */
#include "ui/DialogResources.h"

#include "outside/ZenRes.h"

namespace zentrel {

QString DialogResources::string(int id) {
    return ZenRes::qstring(id);
}

QWidget* DialogResources::loadDialog(int id, QWidget* parent) {
    return ZenRes::loadDialog(id, parent).release();
}

QIcon DialogResources::icon(int id) {
    return ZenRes::icon(id);
}

}  // namespace zentrel

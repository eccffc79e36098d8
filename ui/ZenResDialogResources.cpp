/*
 * Forwards the main dialog's resource requests to ZenRes.
 */
#include "ui/ZenResDialogResources.h"

#include "outside/ZenRes.h"

namespace zentrel {

QString ZenResDialogResources::string(int id) {
    return ZenRes::qstring(id);
}

QWidget* ZenResDialogResources::loadDialog(int id, QWidget* parent) {
    // The smart pointer gives up ownership here; the caller receives a plain pointer.
    return ZenRes::loadDialog(id, parent).release();
}

QIcon ZenResDialogResources::icon(int id) {
    return ZenRes::icon(id);
}

}  // namespace zentrel

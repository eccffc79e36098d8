#pragma once

#include "DialogResources.h"
#include "outside/ZenRes.h"

namespace zentrel {

// The main dialog's resources, from the resource library. UI thread.
class ZenResDialogResources : public DialogResources {
public:
    QString string(int id) override { return ZenRes::qstring(id); }
    QWidget* loadDialog(int id, QWidget* parent) override {
        return ZenRes::loadDialog(id, parent).release();
    }
    QIcon icon(int id) override { return ZenRes::icon(id); }
};

}  // namespace zentrel

#pragma once

#include "ui/DialogResources.h"

namespace zentrel {

// The main dialog's resources from the program's resource library.
class ZenResDialogResources : public DialogResources {
public:
    QString string(int id) override;
    QWidget* loadDialog(int id, QWidget* parent) override;
    QIcon icon(int id) override;
};

}  // namespace zentrel

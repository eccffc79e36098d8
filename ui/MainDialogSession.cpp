#include "ui/MainDialogSession.h"

#include <QEventLoop>

namespace zentrel {

bool MainDialogSession::run(CZentrelDlg& dialog, const StartRequest& request) {
    if (!dialog.Create()) return false;
    const bool hidden = request.startHidden || request.automation;
    dialog.setHiddenOnRequest(hidden);
    if (request.recordAtStart) {
        if (!request.startHidden) {
            dialog.setAttribute(Qt::WA_ShowWithoutActivating, true);
            dialog.showMinimized();
            dialog.setAttribute(Qt::WA_ShowWithoutActivating, false);
        }
        dialog.OnStart();
    }
    // A recording started above has set the window the way `WndHide` asks; showing it now
    // would undo a hide. Hidden, nothing of ours took the focus, so whoever had it keeps it.
    if (!hidden && !request.recordAtStart) dialog.show();

    // The dialog's own loop: it ends with the Close command or the close request after a
    // recording that was to end the program. No window closing ends it otherwise.
    // A recording that could not start may already have ended the dialog (after its message,
    // or -exit while the message was shown): a loop entered now would never end.
    QEventLoop loop;
    QObject::connect(&dialog, &QDialog::finished, &loop, &QEventLoop::quit);
    if (!dialog.ended()) loop.exec();

    if (dialog.recordState() != engine::RecordingState::Idle) dialog.OnStart();
    return true;
}

}  // namespace zentrel

#pragma once

#include "ui/CZentrelDlg.h"

namespace zentrel {

// The run of the main dialog from its creation to its end: create the window, start a
// recording when asked, show or keep hidden, run the loop until the dialog closes, and stop
// what still records. The caller applies the command line before and saves after.
class MainDialogSession {
public:
    struct StartRequest {
        bool recordAtStart = false;  // `RecordAtStart`
        bool startHidden = false;    // "-hidden"
        bool automation = false;     // started as an automation server
    };

    // UI thread. Returns false, having shown nothing, when the window cannot be created.
    static bool run(CZentrelDlg& dialog, const StartRequest& request);
};

}  // namespace zentrel

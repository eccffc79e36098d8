#pragma once

#include <memory>

#include "notes/CNoteAtt.h"
#include "notes/NoteWindow.h"

namespace zentrel::notes {

// One entry of the note list: its attributes and, while it is shown, its window. UI thread.
class ScreenNote {
public:
    explicit ScreenNote(const CNoteAtt& attributes) : att(attributes) {}
    ScreenNote(const ScreenNote&) = delete;
    ScreenNote& operator=(const ScreenNote&) = delete;

    bool hasWindow() const { return window != nullptr; }
    // PosSize from the window when there is one.
    void refreshPosSize() {
        if (window) att.PosSize = window->windowRect();
    }

    CNoteAtt att;
    std::unique_ptr<NoteWindow> window;
};

}  // namespace zentrel::notes

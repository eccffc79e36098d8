#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "notes/CNoteAtt.h"

namespace zentrel::notes {

class ScreenNote;

// The window of one shown note, as the notes model drives it. Destroying the object destroys
// the window. UI thread.
class NoteWindow {
public:
    virtual ~NoteWindow() = default;

    // The window's rectangle in screen coordinates.
    virtual NoteRect windowRect() const = 0;
    virtual void moveWindow(const NoteRect& rect) = 0;
    virtual void showWindow() = 0;
    // False while the window takes no input (a modal dialog of its own is open).
    virtual bool isEnabled() const { return true; }
    // The (expanded) text the window paints; with restartTimer the note's timer starts again.
    virtual void setDisplayedText(const std::string& text, bool restartTimer) = 0;
    // Text was set from outside: the editor takes it as well.
    virtual void setEditorText(const std::string& text) = 0;
    // Timer 1: runs only while the window exists, TimeChk is not 0 and Timeout is above 0.
    virtual void restartTimer() = 0;
    virtual void stopTimer() = 0;
    // The note's Font or FontColor changed.
    virtual void fontChanged() = 0;
    // BackColor, FrameColor or FrameWidth changed.
    virtual void appearanceChanged() = 0;
    virtual void topmostChanged() = 0;
    // An identifier of the window another program can use; 0 when it has none.
    virtual uint32_t handle() const = 0;
};

class NoteWindowFactory {
public:
    virtual ~NoteWindowFactory() = default;
    // A window for the note, not yet shown, with the default size and place of a fresh note.
    virtual std::unique_ptr<NoteWindow> createWindow(ScreenNote& note) = 0;
};

}  // namespace zentrel::notes

#pragma once

#include <cstdint>

namespace zentrel::hotkeys {

// What the hot keys ask of the screen notes. UI thread.
class NoteKeyModel {
public:
    virtual ~NoteKeyModel() = default;
    // A note has a hot key, or a shown note displays keystrokes.
    virtual bool NotesNeedKeyHook() = 0;
    // A keystroke anywhere on the desktop; true to keep it from the focused program.
    virtual bool NoteKeyDown(uint32_t virtualKey, uint32_t keyFlags) = 0;
};

}  // namespace zentrel::hotkeys

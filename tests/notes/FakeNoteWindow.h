/*
 * Gives note tests windows that need no display. ScreenNotes asks the factory for a window, and
 * the fake it gets keeps the last rectangle and texts and counts moves and timer starts, which a
 * test reads back through FakeNoteWindows::of.
 */
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "notes/NoteWindow.h"
#include "notes/ScreenNote.h"

namespace zentrel::notes::test {

// A note window that only remembers what it was told.
class FakeNoteWindow : public NoteWindow {
public:
    explicit FakeNoteWindow(NoteRect rect) : rect(rect) {}
    NoteRect windowRect() const override { return rect; }
    void moveWindow(const NoteRect& to) override {
        rect = to;
        ++moves;
    }
    void showWindow() override { shown = true; }
    void setDisplayedText(const std::string& text, bool restart) override {
        displayed = text;
        // A text set with restart counts like a restartTimer call, so timerStarts is the sum of
        // both ways.
        if (restart) ++timerStarts;
    }
    void setEditorText(const std::string& text) override { editor = text; }
    void restartTimer() override { ++timerStarts; }
    void stopTimer() override {}
    void fontChanged() override {}
    void appearanceChanged() override {}
    void topmostChanged() override {}
    uint32_t handle() const override { return 77; }

    NoteRect rect;
    bool shown = false;
    int moves = 0;
    int timerStarts = 0;
    std::string displayed;
    std::string editor;
};

// Windows open at (10, 10) 200 x 50, as a fresh note's template would place them.
class FakeNoteWindows : public NoteWindowFactory {
public:
    std::unique_ptr<NoteWindow> createWindow(ScreenNote&) override {
        ++created;
        return std::make_unique<FakeNoteWindow>(NoteRect{10, 10, 210, 60});
    }
    // The cast is unchecked: the note must already have a window, and this factory must have made
    // it.
    static FakeNoteWindow& of(ScreenNote& note) {
        return static_cast<FakeNoteWindow&>(*note.window);
    }
    int created = 0;
};

}  // namespace zentrel::notes::test

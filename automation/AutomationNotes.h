#pragma once

#include <cstdint>
#include <string>

namespace zentrel {

// What automation asks of the screen notes. Note numbers are 1-based and already checked
// against count() by the caller. UI thread.
class AutomationNotes {
public:
    virtual ~AutomationNotes() = default;

    // A note with the default attributes, shown, with `text` when it is not empty.
    virtual bool createNote(const std::string& text) = 0;
    virtual void deleteAllNotes() = 0;
    virtual void hideAllNotes() = 0;
    virtual void showAllNotes() = 0;
    // False when the file cannot be opened; the notes are then left as they are.
    virtual bool readNotes(const std::string& path) = 0;
    virtual bool saveNotes(const std::string& path) = 0;
    virtual int32_t count() = 0;
    virtual int32_t visibleCount() = 0;
    virtual bool toggle(int32_t n) = 0;
    virtual bool isVisible(int32_t n) = 0;
    virtual std::string text(int32_t n) = 0;
    virtual bool setText(int32_t n, const std::string& text) = 0;
    virtual int32_t windowHandle(int32_t n) = 0;
    virtual bool setBackColor(int32_t n, int32_t colour) = 0;
    virtual bool setTextColor(int32_t n, int32_t colour) = 0;
    virtual bool setFrameColor(int32_t n, int32_t colour) = 0;
    virtual bool setFrameWidth(int32_t n, int32_t width) = 0;
    virtual bool setFontHeight(int32_t n, int32_t height) = 0;
};

}  // namespace zentrel

#pragma once

#include "automation/AutomationNotes.h"

namespace zentrel {

// The notes as automation sees them while the program has no screen notes: there are none,
// none can be made, and no notes file is read or written (each refused with FALSE or "").
class NoNotes : public AutomationNotes {
public:
    bool createNote(const std::string&) override { return false; }
    void deleteAllNotes() override {}
    void hideAllNotes() override {}
    void showAllNotes() override {}
    bool readNotes(const std::string&) override { return false; }
    bool saveNotes(const std::string&) override { return false; }
    int32_t count() override { return 0; }
    int32_t visibleCount() override { return 0; }
    bool toggle(int32_t) override { return false; }
    bool isVisible(int32_t) override { return false; }
    std::string text(int32_t) override { return {}; }
    bool setText(int32_t, const std::string&) override { return false; }
    int32_t windowHandle(int32_t) override { return 0; }
    bool setBackColor(int32_t, int32_t) override { return false; }
    bool setTextColor(int32_t, int32_t) override { return false; }
    bool setFrameColor(int32_t, int32_t) override { return false; }
    bool setFrameWidth(int32_t, int32_t) override { return false; }
    bool setFontHeight(int32_t, int32_t) override { return false; }
};

}  // namespace zentrel

/*
 * Pairs a fixed table of cursor roles with one optional image per role, matched by index. Loading
 * fills the images through a reader the caller supplies. Lookups by display name or role id walk
 * the same table and read the slot at that index.
 */
#include "engine/CustomCursorTable.h"

#include "engine/CursorFile.h"

namespace zentrel::engine {

namespace {
constexpr size_t MaxPathBytes = 256;
}

const std::vector<CustomCursorTable::Role>& CustomCursorTable::roles() {
    static const std::vector<Role> table = {
        {32512, "Arrow", {"left_ptr", "default", "arrow", "top_left_arrow"}},
        {32513, "IBeam", {"xterm", "text", "ibeam"}},
        {32514, "Wait", {"watch", "wait"}},
        {32515, "Crosshair", {"crosshair", "cross", "tcross"}},
        {32516, "UpArrow", {"sb_up_arrow", "up_arrow", "center_ptr"}},
        {32642,
         "SizeNWSE",
         {"nwse-resize", "size_fdiag", "bottom_right_corner", "top_left_corner"}},
        {32643,
         "SizeNESW",
         {"nesw-resize", "size_bdiag", "bottom_left_corner", "top_right_corner"}},
        {32644, "SizeWE", {"ew-resize", "sb_h_double_arrow", "size_hor", "col-resize"}},
        {32645, "SizeNS", {"ns-resize", "sb_v_double_arrow", "size_ver", "row-resize"}},
        {32646, "SizeAll", {"fleur", "move", "all-scroll", "size_all"}},
        {32648, "No", {"not-allowed", "crossed_circle", "no-drop", "forbidden", "circle"}},
        {32650, "AppStarting", {"progress", "left_ptr_watch", "half-busy"}},
        {32651, "Help", {"help", "question_arrow", "whats_this", "left_ptr_help"}},
    };
    return table;
}

// No method resizes m_custom after this, so every index into roles() is valid in it.
CustomCursorTable::CustomCursorTable() : m_custom(roles().size()) {}

void CustomCursorTable::clear() {
    for (auto& c : m_custom) c.reset();
}

void CustomCursorTable::load(
    const std::function<std::optional<std::string>(const std::string&)>& readValue) {
    const auto& table = roles();
    for (size_t i = 0; i < table.size(); ++i) {
        // Reset before the checks, so a value now missing, empty or too long cannot leave an
        // earlier image behind.
        m_custom[i].reset();
        const std::optional<std::string> path = readValue(table[i].valueName);
        if (!path || path->empty() || path->size() > MaxPathBytes) continue;
        m_custom[i] = CursorFile::load(*path);
    }
}

// The result points into m_custom, so the next load() or clear() invalidates it.
const CursorImage* CustomCursorTable::replacement(const std::string& name) const {
    if (name.empty()) return nullptr;
    const auto& table = roles();
    const CursorImage* found = nullptr;
    // Searched in table order, the last match winning, as with the system's shared handles.
    for (size_t i = 0; i < table.size(); ++i) {
        // With only Wait customised, "watch" finds its image while "xterm" ends as nullptr and
        // keeps the display's cursor.
        if (!m_custom[i]) continue;
        for (const std::string& n : table[i].names) {
            if (n == name) found = &*m_custom[i];
        }
    }
    return found;
}

// An unlisted id such as 32649 gives false, just like a listed role without an image.
bool CustomCursorTable::hasCustom(int32_t roleId) const {
    const auto& table = roles();
    for (size_t i = 0; i < table.size(); ++i) {
        if (table[i].id == roleId) return m_custom[i].has_value();
    }
    return false;
}

}  // namespace zentrel::engine

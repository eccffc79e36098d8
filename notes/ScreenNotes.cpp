/*
 * Keeps the ordered list of notes, moves each one between hidden and shown, and stores or restores
 * the list as a file or as registry subkeys. A note owns a window only while it is shown; its
 * attributes outlive the window, so the rectangle is copied back before the window is destroyed or
 * the list is written. Positional setters look the note up, change the attribute, tell the window
 * if there is one and set the modified flag. The notesChanged callback carries changes outward,
 * and keystrokes come in through NoteKeyDown.
 */
#include "notes/ScreenNotes.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>

#include "notes/NotesRegistryForm.h"

namespace zentrel::notes {

namespace {

// Folds ASCII a to z only; other bytes, including those of UTF-8 letters, stay as they are. Upper
// case puts '_' (95) after every ASCII letter, since 'Z' is 90.
std::string folded(const std::string& text) {
    std::string result = text;
    for (char& c : result) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return result;
}

// Shift, Ctrl and Alt have the codes 16 to 18, their left and right variants 160 to 165.
bool isModifierKey(uint32_t virtualKey) {
    return (virtualKey >= 16 && virtualKey <= 18) || (virtualKey >= 160 && virtualKey <= 165);
}

}  // namespace

ScreenNotes::ScreenNotes(NotesEnvironment environment) : m_env(std::move(environment)) {}

ScreenNotes::~ScreenNotes() {
    removeAll();
}

// The pointer survives growth and sorting of the list, because only the unique_ptr moves; it ends
// when the note is removed.
ScreenNote* ScreenNotes::note(int position) const {
    if (position < 0 || position >= GetNumNotes()) return nullptr;
    return m_notes[static_cast<size_t>(position)].get();
}

int ScreenNotes::positionOf(const ScreenNote& note) const {
    for (size_t i = 0; i < m_notes.size(); ++i) {
        if (m_notes[i].get() == &note) return static_cast<int>(i);
    }
    return -1;
}

bool ScreenNotes::contains(const ScreenNote* note) const {
    return std::any_of(m_notes.begin(), m_notes.end(),
                       [note](const auto& each) { return each.get() == note; });
}

ScreenNote* ScreenNotes::NewNote() {
    // A note beyond the limit could not be listed, saved or reached: it is not made at all.
    if (GetNumNotes() >= MaxNotes) return nullptr;
    CNoteAtt att = m_default;
    att.Visible = 0;
    att.recomputeKeyPlaceholder();
    m_notes.push_back(std::make_unique<ScreenNote>(att));
    m_modified = true;
    return m_notes.back().get();
}

// Shows the note before setting the text, so SetNoteText also reaches the new window. Empty text
// keeps the text copied from the default note.
bool ScreenNotes::CreateNote(const std::string& text) {
    ScreenNote* made = NewNote();
    if (!made) return false;
    ShowNote(*made);
    if (!text.empty()) SetNoteText(positionOf(*made), text);
    return true;
}

// Without a factory, or when it returns null, the note stays hidden and nothing changes. A note
// already shown is placed again and gets its text and timer afresh.
void ScreenNotes::ShowNote(ScreenNote& note) {
    if (!note.window) {
        if (!m_factory) return;
        note.window = m_factory->createWindow(note);
        if (!note.window) return;
    }
    CNoteAtt& att = note.att;
    att.Visible = 1;
    NoteWindow& window = *note.window;
    // A stored rectangle smaller than 8 by 9 is not applied; the window stays where it was
    // created, and its actual rectangle is then recorded.
    if (att.PosSize.width() >= 8 && att.PosSize.height() >= 9) window.moveWindow(att.PosSize);
    att.PosSize = window.windowRect();
    // Notes shown at the same place cascade, so that none hides another completely.
    for (const auto& other : m_notes) {
        // The list is walked once, comparing against the rectangle as shifted so far. With
        // equal-sized notes shown at (100,100) and then (108,108), a third placed at (100,100)
        // moves to (108,108) and then to (116,116).
        if (other.get() == &note || !other->window) continue;
        other->refreshPosSize();
        if (other->att.PosSize == att.PosSize) {
            att.PosSize = {att.PosSize.left + 8, att.PosSize.top + 8, att.PosSize.right + 8,
                           att.PosSize.bottom + 8};
            window.moveWindow(att.PosSize);
        }
    }
    window.fontChanged();
    window.showWindow();
    post(false);
    m_modified = true;
    att.recomputeKeyPlaceholder();
    // Key placeholders get empty text until NoteKeyDown supplies a key.
    window.setDisplayedText(ExpandNoteText(att.Text, {}), false);
    window.restartTimer();
}

// The rectangle must be read before the window is reset, or the note would come back at an older
// place.
void ScreenNotes::HideNote(ScreenNote& note) {
    if (note.window) {
        note.window->stopTimer();
        note.refreshPosSize();
        note.window.reset();
    }
    note.att.Visible = 0;
    post(false);
    m_modified = true;
}

// A negative position fails, but one at or past the end sorts the list and succeeds: with 5 notes,
// 0 to 4 toggle and 5 sorts. A note whose window is disabled is shown again, not hidden.
bool ScreenNotes::ToggleNote(int position) {
    if (position < 0) return false;
    if (position >= GetNumNotes()) {
        SortNotes();
        return true;
    }
    ScreenNote& target = *note(position);
    if (target.window && target.window->isEnabled()) {
        HideNote(target);
    } else {
        ShowNote(target);
    }
    post(false);
    m_modified = true;
    return true;
}

// The erase destroys the note, so the caller's reference is dead afterwards. A note that is not in
// the list is left alone.
void ScreenNotes::DeleteNote(ScreenNote& note) {
    const int position = positionOf(note);
    if (position < 0) return;
    if (note.window) note.window->stopTimer();
    // The window goes before the entry, so nothing it reports reaches a removed note.
    note.window.reset();
    m_notes.erase(m_notes.begin() + position);
    post(true);
    m_modified = true;
}

// Copies all attributes, the hot key included, and the source's current rectangle. ShowNote then
// finds a shown source in the same place and cascades the copy: a source at (100,50) gives
// (108,58) if no other note is there.
ScreenNote* ScreenNotes::DuplicateNote(const ScreenNote& source) {
    if (GetNumNotes() >= MaxNotes) return nullptr;
    CNoteAtt att = source.att;
    if (source.window) att.PosSize = source.window->windowRect();
    att.Visible = 0;
    att.recomputeKeyPlaceholder();
    m_notes.push_back(std::make_unique<ScreenNote>(att));
    ScreenNote* copy = m_notes.back().get();
    ShowNote(*copy);
    return copy;
}

void ScreenNotes::HideAllNotes() {
    for (const auto& each : m_notes) HideNote(*each);
}

void ScreenNotes::ShowAllNotes() {
    for (const auto& each : m_notes) ShowNote(*each);
    m_modified = true;
}

// Sends no notesChanged itself; callers that clear or replace the list send one notice when they
// are done.
void ScreenNotes::removeAll() {
    while (!m_notes.empty()) {
        ScreenNote& last = *m_notes.back();
        if (last.window) last.window->stopTimer();
        last.window.reset();
        m_notes.pop_back();
    }
}

// When asked to confirm, an unset confirmDeleteAll counts as No. The default note is reset along
// with the list.
void ScreenNotes::DeleteAllNotes(bool ask) {
    if (ask && !(m_env.confirmDeleteAll && m_env.confirmDeleteAll())) return;
    removeAll();
    post(true);
    m_default = CNoteAtt{};
    m_modified = false;
}

// Stable, so "Milk" and "milk" keep their order. A position held by a caller may mean another note
// afterwards; a ScreenNote pointer does not.
void ScreenNotes::SortNotes() {
    std::stable_sort(m_notes.begin(), m_notes.end(), [](const auto& a, const auto& b) {
        return folded(a->att.Text) < folded(b->att.Text);
    });
}

int ScreenNotes::GetNumNotesVisible() const {
    return static_cast<int>(std::count_if(m_notes.begin(), m_notes.end(),
                                          [](const auto& n) { return n->hasWindow(); }));
}

bool ScreenNotes::IsNoteVisible(int position) const {
    const ScreenNote* n = note(position);
    return n && n->att.Visible != 0;
}

std::string ScreenNotes::GetNoteText(int position) const {
    const ScreenNote* n = note(position);
    return n ? n->att.Text : std::string();
}

uint32_t ScreenNotes::GetNoteWindowHandle(int position) const {
    const ScreenNote* n = note(position);
    return n && n->window ? n->window->handle() : 0;
}

bool ScreenNotes::SetNoteText(int position, const std::string& text) {
    ScreenNote* n = note(position);
    if (!n) return false;
    // Taken before setText, since the comparison below needs the old state.
    const bool hadKey = n->att.hasKeyPlaceholder;
    n->att.setText(text);
    // A shown note that starts or stops showing keys changes what the keyboard hook is for.
    if (n->att.hasKeyPlaceholder != hadKey) post(true);
    if (n->window) {
        n->window->setDisplayedText(text, false);
        n->window->setEditorText(text);
    }
    m_modified = true;
    return true;
}

bool ScreenNotes::SetNoteBackColor(int position, uint32_t colour) {
    ScreenNote* n = note(position);
    if (!n) return false;
    setBackColor(*n, colour);
    return true;
}

bool ScreenNotes::SetNoteTextColor(int position, uint32_t colour) {
    ScreenNote* n = note(position);
    if (!n) return false;
    // setFont replaces font and colour together, so the current font is passed back unchanged.
    setFont(*n, n->att.Font, colour);
    return true;
}

bool ScreenNotes::SetNoteFrameColor(int position, uint32_t colour) {
    ScreenNote* n = note(position);
    if (!n) return false;
    n->att.FrameColor = colour;
    if (n->window) n->window->appearanceChanged();
    m_modified = true;
    return true;
}

bool ScreenNotes::SetNoteFrameWidth(int position, int32_t width) {
    ScreenNote* n = note(position);
    if (!n) return false;
    n->att.FrameWidth = width;
    if (n->window) n->window->appearanceChanged();
    m_modified = true;
    return true;
}

bool ScreenNotes::SetNoteFontHeight(int position, int32_t height) {
    ScreenNote* n = note(position);
    if (!n) return false;
    LogFontRecord font = n->att.Font;
    font.height = height;
    setFont(*n, font, n->att.FontColor);
    return true;
}

// The default note goes first because ReadNotes takes the first block as the default. If begin
// fails, the modified flag stays as it was.
void ScreenNotes::SaveNotes(std::ostream& out) {
    NotesFileWriter writer(out);
    if (!writer.begin()) return;
    writer.block(m_default);
    for (const auto& each : m_notes) {
        each->refreshPosSize();
        writer.block(each->att);
    }
    writer.end();
    m_modified = false;
}

bool ScreenNotes::ReadNotes(NotesFileReader& in) {
    if (!in.findBegin()) return false;
    // The file is read in full before anything shown is touched: a file with no readable note
    // (junk after the marker, a damaged first block) leaves the notes on the screen as they were.
    CNoteAtt readDefault;
    if (!in.readBlock(readDefault)) return false;
    std::vector<CNoteAtt> read;
    while (static_cast<int>(read.size()) < MaxNotes) {
        // Each note starts as a hidden copy of the file's default block, so an attribute that
        // readBlock does not set keeps that default.
        CNoteAtt att = readDefault;
        att.Visible = 0;
        att.recomputeKeyPlaceholder();
        if (!in.readBlock(att)) break;
        read.push_back(std::move(att));
    }
    if (read.empty()) return false;
    removeAll();
    m_default = readDefault;
    for (CNoteAtt& att : read) {
        // Never null: the list was just emptied and at most MaxNotes blocks were read.
        ScreenNote* made = NewNote();
        made->att = std::move(att);
        if (made->att.Visible == 1) {
            ShowNote(*made);
        } else {
            made->att.Visible = 0;
        }
    }
    post(true);
    // Cleared last, because NewNote and ShowNote set it while the list was rebuilt.
    m_modified = false;
    return true;
}

bool ScreenNotes::saveNotesFile(const std::string& path) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    SaveNotes(out);
    return static_cast<bool>(out);
}

bool ScreenNotes::readNotesFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    // The parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    const std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    NotesFileReader reader(data);
    return ReadNotes(reader);
}

// Index 0 holds the default note and index i the note at position i - 1. With 3 notes, 0 to 3 are
// written and leftovers from 4 to 256 are deleted. If a subkey cannot be created, the save ends
// there and the modified flag is untouched.
bool ScreenNotes::SaveNotesToRegistry(RegistryKey& key) {
    const int count = GetNumNotes();
    // The subkeys stay open until all are written: the hive is then saved once, not once per
    // note.
    std::vector<RegistryKey> written;
    written.reserve(static_cast<size_t>(count) + 1);
    for (int i = 0; i <= count; ++i) {
        std::optional<RegistryKey> sub = key.createSubkey(NotesRegistryForm::subkeyName(i));
        if (!sub) return false;
        written.push_back(std::move(*sub));
        RegistryKey* opened = &written.back();
        if (i == 0) {
            NotesRegistryForm::write(*opened, m_default);
        } else {
            ScreenNote& each = *m_notes[static_cast<size_t>(i - 1)];
            each.refreshPosSize();
            NotesRegistryForm::write(*opened, each.att);
        }
    }
    // A longer list saved before left subkeys that would come back as notes.
    // Only the subkeys there are: asking for every possible one made each save cost hundreds of
    // lookups.
    for (const std::string& name : key.subkeyNames()) {
        const int index = NotesRegistryForm::subkeyIndex(name);
        if (index > count && index <= MaxNotes) key.deleteSubkey(name);
    }
    for (RegistryKey& sub : written) sub.save();
    key.save();
    m_modified = false;
    return true;
}

// Unlike ReadNotes, this empties the list first, so a key without subkeys leaves no notes and
// gives false. Reading stops at the first missing index, relying on the gapless numbering that
// SaveNotesToRegistry writes.
bool ScreenNotes::ReadNotesFromRegistry(const RegistryKey& key) {
    removeAll();
    for (int i = 0; i <= MaxNotes; ++i) {
        std::optional<RegistryKey> sub = key.openSubkey(NotesRegistryForm::subkeyName(i));
        if (!sub) break;
        if (i == 0) {
            NotesRegistryForm::read(*sub, m_default);
            continue;
        }
        ScreenNote* made = NewNote();
        if (NotesRegistryForm::read(*sub, made->att) && made->att.Visible == 1) {
            ShowNote(*made);
        } else {
            made->att.Visible = 0;
        }
    }
    post(true);
    m_modified = false;
    return !m_notes.empty();
}

// Movable notes follow the area's top-left corner; a change of size alone shifts nothing. When the
// left edge goes from 0 to 100, a note spanning 20 to 220 moves to 120 to 320. Hidden notes shift
// too, but the result counts only windows.
int ScreenNotes::SetNoteArea(NoteRect area, bool moveNotes) {
    if (area.left > area.right) std::swap(area.left, area.right);
    if (area.top > area.bottom) std::swap(area.top, area.bottom);
    int moved = 0;
    if (moveNotes) {
        const int32_t dx = area.left - m_noteArea.left;
        const int32_t dy = area.top - m_noteArea.top;
        for (const auto& each : m_notes) {
            if (!each->att.Movable) continue;
            each->refreshPosSize();
            NoteRect& r = each->att.PosSize;
            r = {r.left + dx, r.top + dy, r.right + dx, r.bottom + dy};
            if (each->window) {
                each->window->moveWindow(r);
                ++moved;
            }
        }
    }
    // Recorded even when no notes are moved: the next call measures its shift from here.
    m_noteArea = area;
    return moved;
}

// A hot key counts even on a hidden note, since it can show that note; a key placeholder matters
// only while a window displays it.
bool ScreenNotes::NotesNeedKeyHook() {
    return std::any_of(m_notes.begin(), m_notes.end(), [](const auto& n) {
        return n->att.HotKey != 0 || (n->hasWindow() && n->att.hasKeyPlaceholder);
    });
}

// The prefix order is fixed: with the default prefixes, Ctrl, Shift and a key named A give
// "Shift+Ctrl+A". A modifier key adds no name of its own, so Shift alone, reported as held, gives
// "Shift+".
std::string ScreenNotes::keyText(uint32_t virtualKey, uint32_t keyFlags, uint16_t modifiers) const {
    std::string text;
    if (modifiers & HotKeyShift) text += m_env.shiftPrefix;
    if (modifiers & HotKeyCtrl) text += m_env.ctrlPrefix;
    if (modifiers & HotKeyAlt) text += m_env.altPrefix;
    if (!isModifierKey(virtualKey) && m_env.keyName) {
        std::string name = m_env.keyName(virtualKey, keyFlags);
        if (name.size() > 255) name.resize(255);
        text += name;
    }
    return text;
}

bool ScreenNotes::NoteKeyDown(uint32_t virtualKey, uint32_t keyFlags) {
    // Bit 31 of Windows key-message data marks a release; only presses are handled.
    if (keyFlags & (1u << 31)) return false;
    const uint16_t modifiers = m_env.modifiers ? m_env.modifiers() : 0;
    // Toggling may hide or show notes, but never adds or removes one while we walk the list.
    for (size_t i = 0; i < m_notes.size(); ++i) {
        ScreenNote& each = *m_notes[i];
        if (each.window && each.att.hasKeyPlaceholder) {
            each.window->setDisplayedText(
                ExpandNoteText(each.att.Text, keyText(virtualKey, keyFlags, modifiers)), true);
        }
        // Modifiers must match exactly: a Ctrl+F hot key ignores Ctrl+Shift+F. The first match
        // ends the walk, so later notes are neither toggled nor given the key text.
        if (each.att.HotKey != 0 && virtualKey == each.att.HotKey &&
            modifiers == each.att.HotKeyMod) {
            ToggleNote(static_cast<int>(i));
            // Read after the toggle, so a note just shown is judged by PassKeyOnShow and one just
            // hidden by PassKeyOnHide. The result is true unless that bit is set.
            const bool shown = each.hasWindow();
            return shown ? (each.att.PassKey & PassKeyOnShow) == 0
                         : (each.att.PassKey & PassKeyOnHide) == 0;
        }
    }
    return false;
}

// Any TimeChk other than TimeChkRefresh hides the note, which releases the very window whose timer
// is reporting.
void ScreenNotes::onNoteTimer(ScreenNote& note) {
    if (note.att.TimeChk == TimeChkRefresh) {
        setDisplayedText(note, ExpandNoteText(note.att.Text, {}), false);
    } else {
        HideNote(note);
    }
}

// Counterpart of SetNoteText for text typed in the window: the editor already holds it, so only
// the displayed text is updated.
void ScreenNotes::noteEdited(ScreenNote& note, const std::string& text) {
    const bool hadKey = note.att.hasKeyPlaceholder;
    note.att.setText(text);
    if (note.att.hasKeyPlaceholder != hadKey) post(true);
    if (note.window) note.window->setDisplayedText(text, false);
    m_modified = true;
}

// Leaves att.Text alone, so the next refresh or ShowNote goes back to the stored text.
void ScreenNotes::setDisplayedText(ScreenNote& note, const std::string& text, bool restartTimer) {
    if (note.window) note.window->setDisplayedText(text, restartTimer);
}

void ScreenNotes::setTopmost(ScreenNote& note, int32_t topmost) {
    note.att.Topmost = topmost;
    if (note.window) note.window->topmostChanged();
    m_modified = true;
}

void ScreenNotes::setBackColor(ScreenNote& note, uint32_t colour) {
    note.att.BackColor = colour;
    if (note.window) note.window->appearanceChanged();
    m_modified = true;
}

void ScreenNotes::setFont(ScreenNote& note, const LogFontRecord& font, uint32_t colour) {
    note.att.Font = font;
    note.att.FontColor = colour;
    if (note.window) note.window->fontChanged();
    m_modified = true;
}

}  // namespace zentrel::notes

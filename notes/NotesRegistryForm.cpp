/*
 * Turns one note's attributes into registry values and back, and maps a note's index to its subkey
 * name and back. write and read must agree on value names, types and byte layout: numbers are
 * dwords, while the font and the rectangle are binary values of fixed size. "Text" decides in both
 * directions, as without it neither goes on to the other values.
 */
#include "notes/NotesRegistryForm.h"

#include <cctype>
#include <cstdio>
#include <cstring>

namespace zentrel::notes {

namespace {

// Lowest byte first, whatever the machine's own byte order: 258 becomes 02 01 00 00. getInt
// reverses this; both shift unsigned bits, so negative coordinates survive the trip.
void putInt(std::vector<uint8_t>& bytes, int32_t value) {
    const auto bits = static_cast<uint32_t>(value);
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(bits >> (8 * i)));
}

int32_t getInt(const uint8_t* at) {
    uint32_t bits = 0;
    for (int i = 0; i < 4; ++i) bits |= static_cast<uint32_t>(at[i]) << (8 * i);
    return static_cast<int32_t>(bits);
}

std::optional<uint32_t> dword(const RegistryKey& key, const char* name) {
    const std::optional<RegValue> value = key.queryValue(name);
    if (!value) return std::nullopt;
    return value->asDword();
}

// The size has to match exactly, so callers can index the bytes without further checks.
std::optional<std::vector<uint8_t>> binary(const RegistryKey& key, const char* name,
                                           size_t sizeBytes) {
    const std::optional<RegValue> value = key.queryValue(name);
    if (!value || value->type != RegType::Binary || value->data.size() != sizeBytes) {
        return std::nullopt;
    }
    return value->data;
}

}  // namespace

// Three digits is the least width, not the most: 7 gives "Note007", 1000 gives "Note1000", which
// subkeyIndex refuses for its length. Indexes 1 to 999 make the round trip. The buffer holds even
// the longest int with its sign and the closing null.
std::string NotesRegistryForm::subkeyName(int index) {
    char name[16];
    std::snprintf(name, sizeof name, "Note%03d", index);
    return name;
}

int NotesRegistryForm::subkeyIndex(std::string_view name) {
    // Key names match whatever their case, as every lookup in the store does.
    if (name.size() != 7) return 0;
    for (size_t i = 0; i < 4; ++i) {
        // tolower is undefined for negative values, which a plain char above 127 may be; hence the
        // cast.
        if (std::tolower(static_cast<unsigned char>(name[i])) != "note"[i]) return 0;
    }
    int index = 0;
    for (char c : name.substr(4)) {
        if (c < '0' || c > '9') return 0;
        // For "note042" the index goes 0, 4, 42. "Note000" gives 0 as well, the same answer as a
        // name that is no note's.
        index = index * 10 + (c - '0');
    }
    return index;
}

void NotesRegistryForm::write(RegistryKey& key, const CNoteAtt& note) {
    if (!key.setText("Text", note.Text)) return;
    key.setDword("BackColor", note.BackColor);
    key.setDword("FrameColor", note.FrameColor);
    key.setDword("FontColor", note.FontColor);
    key.setDword("FrameWidth", static_cast<uint32_t>(note.FrameWidth));
    key.setDword("Topmost", static_cast<uint32_t>(note.Topmost));
    key.setDword("Visible", static_cast<uint32_t>(note.Visible));
    key.setDword("Movable", static_cast<uint32_t>(note.Movable));
    const auto font = note.Font.toBytes();
    key.setValue("Font", RegValue::binary(std::vector<uint8_t>(font.begin(), font.end())));
    std::vector<uint8_t> rect;
    putInt(rect, note.PosSize.left);
    putInt(rect, note.PosSize.top);
    putInt(rect, note.PosSize.right);
    putInt(rect, note.PosSize.bottom);
    key.setValue("PosSize", RegValue::binary(std::move(rect)));
    // The modifiers share the dword, in its high half: key 0x41 with modifiers 2 is stored as
    // 0x00020041. The next value is packed likewise, with the low 16 bits of PassKey above the
    // modifiers.
    key.setDword("HotKey", uint32_t{note.HotKey} | uint32_t{note.HotKeyMod} << 16);
    key.setDword("HotKeyMod",
                 uint32_t{note.HotKeyMod} | (static_cast<uint32_t>(note.PassKey) & 0xFFFFu) << 16);
    key.setDword("PassKey", static_cast<uint32_t>(note.PassKey));
    key.setDword("TimeChk", static_cast<uint32_t>(note.TimeChk));
    key.setDword("Timeout", static_cast<uint32_t>(note.Timeout));
}

bool NotesRegistryForm::read(const RegistryKey& key, CNoteAtt& note) {
    const std::optional<std::string> text = key.queryText("Text");
    if (!text) return false;
    note.Text = *text;
    auto take = [&key](const char* name, auto& field) {
        // The test is for presence, so a stored 0 is taken too. The cast to the field's own type
        // is what drops the high halves packed into "HotKey" and "HotKeyMod"; those fields must
        // not be wider than 16 bits.
        if (const auto value = dword(key, name)) {
            field = static_cast<std::remove_reference_t<decltype(field)>>(*value);
        }
    };
    take("BackColor", note.BackColor);
    take("FrameColor", note.FrameColor);
    take("FontColor", note.FontColor);
    take("FrameWidth", note.FrameWidth);
    take("Topmost", note.Topmost);
    take("Visible", note.Visible);
    take("Movable", note.Movable);
    if (const auto font = binary(key, "Font", LogFontRecord::SizeBytes)) {
        if (const auto record = LogFontRecord::fromBytes(*font)) note.Font = *record;
    }
    if (const auto rect = binary(key, "PosSize", 16)) {
        // Same order and offsets as write puts them: left, top, right, bottom.
        note.PosSize = {getInt(&(*rect)[0]), getInt(&(*rect)[4]), getInt(&(*rect)[8]),
                        getInt(&(*rect)[12])};
    }
    take("HotKey", note.HotKey);
    take("HotKeyMod", note.HotKeyMod);
    take("PassKey", note.PassKey);
    take("TimeChk", note.TimeChk);
    take("Timeout", note.Timeout);
    // Comes after the key values are in, since fields set one by one do not update what is derived
    // from them.
    note.recomputeKeyPlaceholder();
    return true;
}

}  // namespace zentrel::notes

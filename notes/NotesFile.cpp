/*
 * Writes notes as lines of text and parses them back. The writer is called as begin, block for
 * each note, end; the reader as findBegin, then readBlock until it returns false. All output
 * passes through put, which expands line ends, and all input through readRawLine, which folds them
 * again. The keys in block and takeValue must match, since the reader skips a key it does not know
 * without an error.
 */
#include "notes/NotesFile.h"

#include <cstdio>

namespace zentrel::notes {

namespace {

// substr stops at the end of the text, so a text shorter than the prefix simply compares unequal.
bool startsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

std::string format(const char* key, const char* conversion, long long value) {
    // Ample room: the longest 64-bit decimal takes 20 characters with its sign. The conversion
    // must expect a long long.
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, conversion, value);
    return std::string(key) + buffer;
}

std::string dec(const char* key, int64_t value) {
    return format(key, "%lld", static_cast<long long>(value));
}

std::string hex(const char* key, uint32_t value) {
    // Widening from unsigned keeps the value positive, so at most eight digits appear, without
    // leading zeros: 0x0080FF is written as 80FF.
    return format(key, "%llX", static_cast<long long>(value));
}

// A decimal value as the C library reads one: leading blanks, a sign, digits up to the first
// other character; nothing readable is 0. Overlong numbers keep their low bits.
uint64_t readDecimal(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    uint64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + static_cast<uint64_t>(text[i] - '0');
    }
    // Negates in unsigned arithmetic, where wrapping is well defined. "-16" becomes 2^64 - 16, and
    // the narrowing casts in takeValue keep the low bits, which read as -16 in an int32_t.
    return negative ? ~value + 1 : value;
}

uint32_t readHex(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
    // The 0x prefix is optional; block writes colours without it.
    if (text.size() - i >= 2 && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        i += 2;
    }
    uint32_t value = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        uint32_t digit = 0;
        if (c >= '0' && c <= '9') {
            digit = static_cast<uint32_t>(c - '0');
        } else if (c >= 'a' && c <= 'f') {
            digit = static_cast<uint32_t>(c - 'a' + 10);
        } else if (c >= 'A' && c <= 'F') {
            digit = static_cast<uint32_t>(c - 'A' + 10);
        } else {
            break;
        }
        // Digits beyond eight push the first ones out: "123456789" gives 0x23456789.
        value = value << 4 | digit;
    }
    return value;
}

// Takes the value of one "Key=value" line into its field; false for a key not of a block.
bool takeValue(CNoteAtt& note, std::string_view line) {
    const size_t equals = line.find('=');
    if (equals == std::string_view::npos) return false;
    // The key keeps its equals sign and is compared whole, so a blank before the sign makes it
    // unknown.
    const std::string_view key = line.substr(0, equals + 1);
    // Only the first equals sign splits the line, so a face name may contain one.
    const std::string_view value = line.substr(equals + 1);
    // These casts keep the low bits without a range check: 256 read into a byte field gives 0.
    auto i32 = [&] { return static_cast<int32_t>(static_cast<uint32_t>(readDecimal(value))); };
    auto u8 = [&] { return static_cast<uint8_t>(readDecimal(value)); };
    auto u16 = [&] { return static_cast<uint16_t>(readDecimal(value)); };
    LogFontRecord& font = note.Font;
    if (key == "BackColor=") {
        note.BackColor = readHex(value);
    } else if (key == "FrameColor=") {
        note.FrameColor = readHex(value);
    } else if (key == "FontColor=") {
        note.FontColor = readHex(value);
    } else if (key == "FrameWidth=") {
        note.FrameWidth = i32();
    } else if (key == "Topmost=") {
        note.Topmost = i32();
    } else if (key == "Visible=") {
        note.Visible = i32();
    } else if (key == "Movable=") {
        note.Movable = i32();
    } else if (key == "FontHeight=") {
        font.height = i32();
    } else if (key == "FontWidth=") {
        font.width = i32();
    } else if (key == "FontWeight=") {
        font.weight = i32();
    } else if (key == "FontItalic=") {
        font.italic = u8();
    } else if (key == "FontUnderline=") {
        font.underline = u8();
    } else if (key == "FontStrikeOut=") {
        font.strikeOut = u8();
    } else if (key == "FontCharSet=") {
        font.charSet = u8();
    } else if (key == "FontQuality=") {
        font.quality = u8();
    } else if (key == "FontPitchAndFamily=") {
        font.pitchAndFamily = u8();
    } else if (key == "FontFaceName=") {
        font.setFaceName(std::string(value));
    } else if (key == "PosSizeL=") {
        note.PosSize.left = i32();
    } else if (key == "PosSizeT=") {
        note.PosSize.top = i32();
    } else if (key == "PosSizeR=") {
        note.PosSize.right = i32();
    } else if (key == "PosSizeB=") {
        note.PosSize.bottom = i32();
    } else if (key == "HotKey=") {
        note.HotKey = u16();
    } else if (key == "HotKeyMod=") {
        note.HotKeyMod = u16();
    } else if (key == "TimeChk=") {
        note.TimeChk = i32();
    } else if (key == "Timeout=") {
        note.Timeout = i32();
    } else if (key == "PassKey=") {
        note.PassKey = i32();
    } else {
        // readBlock ignores this result, which is how a line with an unknown key gets skipped.
        return false;
    }
    return true;
}

}  // namespace

bool NotesFileWriter::put(std::string_view text) {
    size_t from = 0;
    while (from < text.size()) {
        const size_t lf = text.find('\n', from);
        if (lf == std::string_view::npos) {
            m_out.write(text.data() + from, static_cast<std::streamsize>(text.size() - from));
            break;
        }
        // A CR already in front of the LF is written as part of the text, so the pair grows to CR
        // CR LF.
        m_out.write(text.data() + from, static_cast<std::streamsize>(lf - from));
        m_out.write("\r\n", 2);
        from = lf + 1;
    }
    // Stream errors persist until cleared, so this also reports an earlier failed write.
    return static_cast<bool>(m_out);
}

bool NotesFileWriter::begin() {
    return line("BeginScreenNotes");
}

bool NotesFileWriter::block(const CNoteAtt& note) {
    if (!line("ScreenNote")) return false;
    const LogFontRecord& font = note.Font;
    line("Text=");
    put(note.Text);
    // This added break puts the end mark at the start of its own line even when the text has no
    // final line end; readText removes it again.
    put("\n");
    line("=EndText");
    line(hex("BackColor=", note.BackColor));
    line(hex("FrameColor=", note.FrameColor));
    line(hex("FontColor=", note.FontColor));
    line(dec("FrameWidth=", note.FrameWidth));
    line(dec("Topmost=", note.Topmost));
    line(dec("Visible=", note.Visible));
    line(dec("Movable=", note.Movable));
    line(dec("FontHeight=", font.height));
    line(dec("FontWidth=", font.width));
    line(dec("FontWeight=", font.weight));
    line(dec("FontItalic=", font.italic));
    line(dec("FontUnderline=", font.underline));
    line(dec("FontStrikeOut=", font.strikeOut));
    line(dec("FontCharSet=", font.charSet));
    line(dec("FontQuality=", font.quality));
    line(dec("FontPitchAndFamily=", font.pitchAndFamily));
    line("FontFaceName=" + font.faceNameText());
    line(dec("PosSizeL=", note.PosSize.left));
    line(dec("PosSizeT=", note.PosSize.top));
    line(dec("PosSizeR=", note.PosSize.right));
    line(dec("PosSizeB=", note.PosSize.bottom));
    line(dec("HotKey=", note.HotKey));
    line(dec("HotKeyMod=", note.HotKeyMod));
    line(dec("TimeChk=", note.TimeChk));
    line(dec("Timeout=", note.Timeout));
    line(dec("PassKey=", note.PassKey));
    line("EndScreenNote");
    // Reached whether or not the lines after the marker were written; such a failure shows in the
    // stream's state.
    return true;
}

void NotesFileWriter::end() {
    line("EndScreenNotes");
    line("");
    // Pushes buffered output out now, so that a late write error reaches the stream's state before
    // the caller looks at it.
    m_out.flush();
}

bool NotesFileReader::readRawLine(std::string& line) {
    line.clear();
    if (m_pos >= m_data.size()) return false;
    // The limit counts characters after folding, so a CR LF pair takes one place.
    while (m_pos < m_data.size() && line.size() < MaxLineChars) {
        char c = m_data[m_pos++];
        // Only a CR directly before an LF is dropped. In CR CR LF the first CR stays and the rest
        // becomes LF, giving back the CR LF of the original text.
        if (c == '\r' && m_pos < m_data.size() && m_data[m_pos] == '\n') c = m_data[m_pos++];
        line.push_back(c);
        if (c == '\n') break;
    }
    const size_t nul = line.find('\0');
    // The position is already past the whole line, so the characters after the NUL are skipped.
    // The line end is cut off with them.
    if (nul != std::string::npos) line.resize(nul);
    return true;
}

bool NotesFileReader::readTrimmedLine(std::string& line) {
    if (!readRawLine(line)) return false;
    while (!line.empty() && static_cast<unsigned char>(line.back()) <= 32) line.pop_back();
    return true;
}

bool NotesFileReader::findBegin() {
    const size_t start = m_pos;
    std::string line;
    while (readTrimmedLine(line)) {
        if (line == "BeginScreenNotes") return true;
    }
    // Restored so that the caller can try reading the same data another way.
    m_pos = start;
    return false;
}

void NotesFileReader::readText(CNoteAtt& note) {
    // The note may come in with a text of its own, which must not be put in front of the one read.
    note.Text.clear();
    std::string line;
    while (readRawLine(line)) {
        // Compared as a prefix because the raw line still carries its line end. A line inside the
        // text that begins this way ends it as well.
        if (startsWith(line, "=EndText")) break;
        note.Text += line;
    }
    // Takes off the one break that block added. A text ending in CR LF keeps its own: after the
    // added LF is gone the last character is LF, so the CR test below does not match.
    if (!note.Text.empty() && note.Text.back() == '\n') note.Text.pop_back();
    if (!note.Text.empty() && note.Text.back() == '\r') note.Text.pop_back();
}

bool NotesFileReader::readBlock(CNoteAtt& note) {
    std::string line;
    for (;;) {
        // Lines between blocks are skipped until a marker appears.
        if (!readTrimmedLine(line)) return false;
        if (line == "ScreenNote") break;
        if (line == "EndScreenNotes") return false;
    }
    // The prefix also matches "EndScreenNotes", so a block without its own end mark stops at the
    // end of the list instead of reading on.
    while (readTrimmedLine(line) && !startsWith(line, "EndScreenNote")) {
        if (startsWith(line, "Text=")) {
            // The text spans several lines and is read from the next line on; anything behind
            // "Text=" on this line is ignored.
            readText(note);
        } else {
            takeValue(note, line);
        }
    }
    // Done after the loop, so it uses the final text and also runs for a block that was cut off.
    note.recomputeKeyPlaceholder();
    return true;
}

}  // namespace zentrel::notes

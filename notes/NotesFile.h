#pragma once

#include <cstddef>
#include <ostream>
#include <string>
#include <string_view>

#include "notes/CNoteAtt.h"

namespace zentrel::notes {

// The notes file (".scn"): "BeginScreenNotes", one block per note with the default note
// first, "EndScreenNotes". Written with CR LF line ends, every LF becoming CR LF, so that a
// CR LF inside a text is written CR CR LF and comes back as it was.
class NotesFileWriter {
public:
    explicit NotesFileWriter(std::ostream& out) : m_out(out) {}

    // False when the first line could not be written; then nothing else is.
    bool begin();
    // False when its first line could not be written; the block is then left out.
    bool block(const CNoteAtt& note);
    void end();

private:
    // Writes `text` with LF turned into CR LF; true when the stream took it.
    bool put(std::string_view text);
    bool line(std::string_view text) { return put(text) && put("\n"); }

    std::ostream& m_out;
};

// Reads a notes file held in memory as a text stream: CR LF is read as LF, and lines are read
// at most 1023 characters at a time (a longer line comes as several). A NUL byte ends the
// line's text, as for any reader of C strings. The position can be saved and restored.
class NotesFileReader {
public:
    static constexpr size_t MaxLineChars = 1023;

    explicit NotesFileReader(std::string_view data) : m_data(data) {}

    // Skips to the line "BeginScreenNotes"; false (position unchanged) when there is none.
    bool findBegin();
    // One block into `note` (which holds the values missing keys keep). False when the next
    // block marker is "EndScreenNotes" or the stream ends first; a block cut off inside still
    // fills what it read.
    bool readBlock(CNoteAtt& note);

    size_t position() const { return m_pos; }
    void setPosition(size_t pos) { m_pos = pos; }

    // Exposed for the tests: one line with its line end, CR LF as LF; false at the end.
    bool readRawLine(std::string& line);

private:
    // A line with every character up to code 32 cut from its end.
    bool readTrimmedLine(std::string& line);
    void readText(CNoteAtt& note);

    std::string_view m_data;
    size_t m_pos = 0;
};

}  // namespace zentrel::notes

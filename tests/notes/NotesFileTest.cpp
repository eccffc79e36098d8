/*
 * Pins down the text format in which screen notes are saved and checks that notes survive a round
 * trip through it. Tests either serialise a ScreenNotes to a string or write the file text by
 * hand, then pass it to ReadNotes through a NotesFileReader and inspect the resulting notes. The
 * first ScreenNote block of a section holds the defaults rather than a note, so a file with one
 * note has two blocks. The damaged-file cases start from notes that already have content and
 * compare a saved snapshot taken before the read with one taken after it.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "FakeNoteWindow.h"
#include "notes/LogFontRecord.h"
#include "notes/NotesAutomation.h"
#include "notes/NotesFile.h"
#include "notes/ScreenNotes.h"

namespace zentrel::notes {
namespace {

using test::FakeNoteWindows;

// Needs a non-const ScreenNotes because saving changes its state: notesModified() is false
// afterwards.
std::string saved(ScreenNotes& notes) {
    std::ostringstream out;
    notes.SaveNotes(out);
    return out.str();
}

// The search resumes one character after each hit, so overlapping matches count too: "aa" occurs
// twice in "aaa".
int count(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

TEST(NotesFile, ThreeNotesWriteFourBlocksInCrLfWithTheDefaultFirst) {
    ScreenNotes notes;
    notes.defaultNote().BackColor = 0xABCDEF;
    for (const char* text : {"one", "two", "three"}) {
        ScreenNote* made = notes.NewNote();
        made->att.setText(text);
    }
    const std::string file = saved(notes);
    // Three notes plus the default block make four. The leading line break keeps EndScreenNote
    // lines from matching, and in the next check the line break right after EndScreenNote keeps
    // the closing EndScreenNotes out of the count.
    EXPECT_EQ(count(file, "\r\nScreenNote\r\n"), 4);
    EXPECT_EQ(count(file, "EndScreenNote\r\n"), 4);
    // The marker is 14 characters and the two line breaks add 4, so a last match at size minus 18
    // means the file ends with the section end and one blank line.
    EXPECT_EQ(file.rfind("EndScreenNotes\r\n\r\n"), file.size() - 18);
    // An empty text still takes up one empty line between Text= and =EndText, because the line
    // break before =EndText belongs to the format and not to the text. Colours are written in
    // hexadecimal without a prefix.
    EXPECT_EQ(file.find("BeginScreenNotes\r\nScreenNote\r\nText=\r\n\r\n=EndText\r\n"
                        "BackColor=ABCDEF\r\nFrameColor=0\r\nFontColor=0\r\nFrameWidth=1\r\n"
                        "Topmost=1\r\nVisible=0\r\nMovable=0\r\nFontHeight=0\r\n"),
              0u);
    EXPECT_EQ(count(file, "\n"), count(file, "\r\n"));  // no bare LF
    EXPECT_FALSE(notes.notesModified());
    EXPECT_LT(file.find("Text=\r\none\r\n=EndText"), file.find("Text=\r\ntwo\r\n=EndText"));
}

struct TextCase {
    const char* name;
    std::string text;
};

class NoteTexts : public testing::TestWithParam<TextCase> {};

TEST_P(NoteTexts, ComeBackUnchangedThroughTheFile) {
    ScreenNotes notes;
    ScreenNote* made = notes.NewNote();
    made->att.setText(GetParam().text);
    // The negative height here and the negative left edge below check that signs survive the trip.
    made->att.Font.height = -17;
    made->att.Font.weight = 700;
    made->att.Font.italic = 1;
    made->att.Font.setFaceName("DejaVu Sans");
    made->att.PosSize = {-5, 20, 300, 80};
    made->att.HotKey = 65;
    made->att.HotKeyMod = 2;
    made->att.PassKey = 3;
    made->att.TimeChk = 2;
    made->att.Timeout = 1500;
    const std::string file = saved(notes);

    ScreenNotes back;
    NotesFileReader reader(file);
    ASSERT_TRUE(back.ReadNotes(reader));
    ASSERT_EQ(back.GetNumNotes(), 1);
    const CNoteAtt& att = back.note(0)->att;
    EXPECT_EQ(att.Text, GetParam().text);
    EXPECT_EQ(att.Font.faceNameText(), "DejaVu Sans");
    EXPECT_EQ(att.Font.height, -17);
    EXPECT_EQ(att.Font.weight, 700);
    EXPECT_EQ(att.Font.italic, 1);
    EXPECT_EQ(att.PosSize, (NoteRect{-5, 20, 300, 80}));
    EXPECT_EQ(att.HotKey, 65);
    EXPECT_EQ(att.HotKeyMod, 2);
    EXPECT_EQ(att.PassKey, 3);
    EXPECT_EQ(att.TimeChk, 2);
    EXPECT_EQ(att.Timeout, 1500);
    // This flag is expected to follow from the text that was read, true only when it contains
    // %key%.
    EXPECT_EQ(att.hasKeyPlaceholder, GetParam().text.find("%key%") != std::string::npos);
}

// The line-break cases guard the text's exact bytes. "line\r\n" is followed in the file by one
// more line break before =EndText, and the reader must drop only that last one. A bare LF inside a
// text must not turn into CR LF, and the 5000-character and one-megabyte lines must come back
// whole.
INSTANTIATE_TEST_SUITE_P(
    Notes, NoteTexts,
    testing::Values(TextCase{"Empty", ""}, TextCase{"OneLine", "Hello"},
                    TextCase{"CrLfLines", "first\r\nsecond\r\nthird"},
                    TextCase{"EndsWithLineBreak", "line\r\n"}, TextCase{"BareLf", "a\nb"},
                    TextCase{"KeyPlaceholder", "Keys: %key%"},
                    TextCase{"LinesLongerThanTheReader", std::string(5000, 'x') + "\r\ny"},
                    TextCase{"Utf8", "Grüße 日本"},
                    TextCase{"OneMegabyte", std::string(1 << 20, 'm') + "\r\nend"}),
    [](const auto& info) { return info.param.name; });

// The end marker is matched as a prefix, so =EndTextAndMore closes the text. The lines "lost" and
// =EndText then count as unknown lines and are skipped, and FrameWidth=4 is still read into the
// same note.
TEST(NotesFile, ATextLineBeginningWithEndTextEndsTheTextEarly) {
    const std::string file =
        "BeginScreenNotes\r\nScreenNote\r\nEndScreenNote\r\nScreenNote\r\nText=\r\nkept\r\n"
        "=EndTextAndMore\r\nlost\r\n=EndText\r\nFrameWidth=4\r\nEndScreenNote\r\n"
        "EndScreenNotes\r\n";
    ScreenNotes notes;
    NotesFileReader reader(file);
    ASSERT_TRUE(notes.ReadNotes(reader));
    EXPECT_EQ(notes.GetNoteText(0), "kept");
    EXPECT_EQ(notes.note(0)->att.FrameWidth, 4);
}

TEST(NotesFile, MissingKeysComeFromTheFirstBlockAndKeysMayComeInAnyOrder) {
    // Uses bare LF line ends and a 0x colour prefix, neither of which the writer produces, so the
    // reader has to accept more than it is given by SaveNotes.
    const std::string file =
        "junk before\nBeginScreenNotes\n"
        "ScreenNote\nFrameWidth=5\nBackColor=0x00FF00\nTimeout=900\nFontFaceName=Mono\n"
        "EndScreenNote\n"
        "ScreenNote\nTimeout=  -12xyz\nUnknown=3\nText=\nA\n=EndText\nHotKey=65601\n"
        "EndScreenNote\n"
        "EndScreenNotes\n"
        "BeginScreenNotes\nScreenNote\nText=\nsecond section\n=EndText\nEndScreenNote\n";
    ScreenNotes notes;
    NotesFileReader reader(file);
    ASSERT_TRUE(notes.ReadNotes(reader));
    ASSERT_EQ(notes.GetNumNotes(), 1);  // only the first section
    const CNoteAtt& att = notes.note(0)->att;
    EXPECT_EQ(att.Text, "A");
    EXPECT_EQ(att.FrameWidth, 5);
    EXPECT_EQ(att.BackColor, 0x00FF00u);
    EXPECT_EQ(att.Font.faceNameText(), "Mono");
    // The note's own value wins over the default 900. Leading spaces are skipped and parsing stops
    // at the first non-digit, so "  -12xyz" gives -12.
    EXPECT_EQ(att.Timeout, -12);
    // 65601 is 65536 + 65, so cutting it to 16 bits leaves 65.
    EXPECT_EQ(att.HotKey, 65);  // the low 16 bits of 65601
    EXPECT_EQ(notes.defaultNote().Timeout, 900);
}

TEST(NotesFile, TruncatedFilesKeepWhatWasRead) {
    ScreenNotes full;
    for (int i = 0; i < 3; ++i) full.NewNote()->att.setText("note " + std::to_string(i));
    full.note(2)->att.FrameWidth = 7;
    const std::string file = saved(full);
    // "FrameWidth=7" is 12 characters long, so the cut falls right after the 7, with no line end,
    // no EndScreenNote and no section end behind it.
    const size_t cut = file.find("FrameWidth=7") + 12;
    ScreenNotes notes;
    NotesFileReader reader(std::string_view(file).substr(0, cut));
    ASSERT_TRUE(notes.ReadNotes(reader));
    ASSERT_EQ(notes.GetNumNotes(), 3);  // the last one cut off inside, with what it read
    EXPECT_EQ(notes.GetNoteText(2), "note 2");
    EXPECT_EQ(notes.note(2)->att.FrameWidth, 7);
}

TEST(NotesFile, NoSectionLeavesTheNotesAndThePosition) {
    ScreenNotes notes;
    notes.NewNote()->att.setText("mine");
    // The explicit length of 25 is needed because the data has a NUL as its third byte, where a
    // plain C string would end. A ScreenNote line without BeginScreenNotes before it does not
    // start a section.
    const std::string junk("\x01\x02\0\xff binary\r\nScreenNote\r\n", 25);
    NotesFileReader reader(junk);
    EXPECT_FALSE(notes.ReadNotes(reader));
    EXPECT_EQ(reader.position(), 0u);
    EXPECT_EQ(notes.GetNoteText(0), "mine");
}

// Blocks beyond the limit are dropped and the read still succeeds. Once 256 notes exist, NewNote
// returns null and CreateNote returns false, so callers must check both.
TEST(NotesFile, AtMost256NotesAreRead) {
    std::string file = "BeginScreenNotes\nScreenNote\nEndScreenNote\n";
    for (int i = 0; i < 10000; ++i) file += "ScreenNote\nText=\nn\n=EndText\nEndScreenNote\n";
    ScreenNotes notes;
    NotesFileReader reader(file);
    ASSERT_TRUE(notes.ReadNotes(reader));
    EXPECT_EQ(notes.GetNumNotes(), 256);
    EXPECT_EQ(notes.NewNote(), nullptr);
    EXPECT_FALSE(notes.CreateNote("one too many"));
}

TEST(NotesFile, ShownNotesAreShownAgainOnReading) {
    // Declared before the notes so that it is destroyed after them, since the notes are given a
    // pointer to it.
    FakeNoteWindows windows;
    ScreenNotes notes;
    notes.setWindowFactory(&windows);
    const std::string file =
        "BeginScreenNotes\nScreenNote\nVisible=1\nEndScreenNote\nScreenNote\nEndScreenNote\n"
        "ScreenNote\nVisible=1\nPosSizeL=100\nPosSizeT=100\nPosSizeR=300\nPosSizeB=160\n"
        "EndScreenNote\nEndScreenNotes\n";
    NotesFileReader reader(file);
    ASSERT_TRUE(notes.ReadNotes(reader));
    // The default note's Visible has no effect: new notes start hidden.
    EXPECT_FALSE(notes.IsNoteVisible(0));
    EXPECT_TRUE(notes.IsNoteVisible(1));
    // Only the block with its own Visible=1 gets a window. Visible is thus an exception to the
    // rule that missing keys are taken from the default block.
    EXPECT_EQ(windows.created, 1);
    EXPECT_EQ(notes.note(1)->att.PosSize, (NoteRect{100, 100, 300, 160}));
}

TEST(LogFontRecord, SixtyBytesRoundTripAndAFaceWithoutNulIsCut) {
    LogFontRecord font;
    font.height = -13;
    font.width = 2;
    font.escapement = 3;
    font.orientation = 4;
    font.weight = 400;
    font.italic = 1;
    font.underline = 1;
    font.strikeOut = 1;
    font.charSet = 204;
    font.outPrecision = 5;
    font.clipPrecision = 6;
    font.quality = 7;
    font.pitchAndFamily = 34;
    // The face field has room for 32 bytes including the terminating NUL, so a longer name is cut
    // to 31 characters.
    font.setFaceName("A face name longer than thirty-one characters");
    EXPECT_EQ(font.faceNameText().size(), 31u);
    const auto bytes = font.toBytes();
    // Integers are stored little-endian: -13 is 0xFFFFFFF3, so byte 0 is F3 and byte 3 is FF. Five
    // 4-byte integers fill bytes 0 to 19 and single-byte fields follow, which puts charSet at 23
    // and the face name at 28.
    EXPECT_EQ(bytes[0], 0xF3);
    EXPECT_EQ(bytes[3], 0xFF);
    EXPECT_EQ(bytes[23], 204);
    EXPECT_EQ(LogFontRecord::fromBytes(bytes), font);

    // Fills all 32 face bytes so that no NUL remains. Reading must still stop at 31 characters.
    std::array<uint8_t, 60> noNul = bytes;
    for (size_t i = 28; i < 60; ++i) noNul[i] = 'Q';
    const auto read = LogFontRecord::fromBytes(noNul);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->faceNameText(), std::string(31, 'Q'));
    EXPECT_FALSE(LogFontRecord::fromBytes(std::span<const uint8_t>(bytes.data(), 59)));
}

// A file that yields no readable note must not cost the user the notes already on the screen.
struct DamagedFile {
    // Becomes both the test name and part of a temporary file name, so it has to be unique and
    // made of letters and digits.
    const char* name;
    std::string data;
};

class DamagedNotesFile : public ::testing::TestWithParam<DamagedFile> {
protected:
    void SetUp() override {
        notes.setWindowFactory(&windows);
        ASSERT_TRUE(notes.CreateNote("shown"));
        ASSERT_TRUE(notes.CreateNote("second"));
        notes.defaultNote().BackColor = 0x123456;
        // Taken last, after the notes and the default colour are set, so it captures the whole
        // state the test must find again.
        before = saved(notes);
    }
    void expectUnchanged() {
        EXPECT_EQ(notes.GetNumNotes(), 2);
        EXPECT_EQ(notes.GetNoteText(0), "shown");
        EXPECT_TRUE(notes.IsNoteVisible(0));
        EXPECT_EQ(notes.defaultNote().BackColor, 0x123456u);
        // Comparing the serialised form also covers every saved attribute that the checks above do
        // not name.
        EXPECT_EQ(saved(notes), before);
    }
    FakeNoteWindows windows;
    ScreenNotes notes;
    std::string before;
};

TEST_P(DamagedNotesFile, ReadingItLeavesTheShownNotes) {
    NotesFileReader reader(GetParam().data);
    EXPECT_FALSE(notes.ReadNotes(reader));
    expectUnchanged();
}

TEST_P(DamagedNotesFile, AutomationReadNotesIsFalseAndLeavesTheNotes) {
    const std::filesystem::path path = std::filesystem::temp_directory_path() /
                                       (std::string("zentrel-damaged-") + GetParam().name + ".scn");
    {
        // The inner scope closes the stream, so the data is on disk before readNotes opens the
        // path. Binary mode keeps the line ends and odd bytes as given.
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << GetParam().data;
    }
    NotesAutomation automation(notes);
    EXPECT_FALSE(automation.readNotes(path.string()));
    std::filesystem::remove(path);
    expectUnchanged();
}

// A complete default block with no note after it still counts as a failed read, and its defaults
// must not be applied either. The binary cases pass explicit lengths, 8 and 17 + 5 = 22, because
// they contain NUL bytes; without a length the first would shrink to the empty case.
INSTANTIATE_TEST_SUITE_P(
    Files, DamagedNotesFile,
    ::testing::Values(
        DamagedFile{"empty", ""},
        DamagedFile{"junkAfterTheMarker", "BeginScreenNotes\r\n\x01\x02 junk\r\nmore junk\r\n"},
        DamagedFile{"markerOnly", "BeginScreenNotes\r\n"},
        DamagedFile{"truncatedInTheDefault", "BeginScreenNotes\r\nScreenNote\r\nBackCol"},
        DamagedFile{"defaultOnlyThenJunk",
                    "BeginScreenNotes\r\nScreenNote\r\nEndScreenNote\r\n\xff\xfe garbage"},
        DamagedFile{"binary", std::string("\x00\x01\x02\xff\xfe\x80\x00\x7f", 8)},
        DamagedFile{"binaryAfterTheMarker",
                    std::string("BeginScreenNotes\n\x00\xff\x00\x80\x01", 22)}),
    [](const ::testing::TestParamInfo<DamagedFile>& info) { return std::string(info.param.name); });

TEST(NotesFile, AMissingFileLeavesTheNotes) {
    ScreenNotes notes;
    ASSERT_TRUE(notes.CreateNote("kept"));
    NotesAutomation automation(notes);
    EXPECT_FALSE(automation.readNotes("/nonexistent/zentrel/notes.scn"));
    EXPECT_EQ(notes.GetNumNotes(), 1);
    EXPECT_EQ(notes.GetNoteText(0), "kept");
}

}  // namespace
}  // namespace zentrel::notes

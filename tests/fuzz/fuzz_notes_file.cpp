// A notes file of any content reads without harm, keeps at most 256 notes, and what it kept
// writes out as a notes file that reads again without harm. (Arbitrary bytes need not come
// back as they were: a NUL ends a line's text, and a text may swallow the markers after it.)
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "notes/NotesFile.h"
#include "notes/ScreenNotes.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    using namespace zentrel::notes;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    ScreenNotes notes;
    NotesFileReader reader(text);
    notes.ReadNotes(reader);
    if (notes.GetNumNotes() > ScreenNotes::MaxNotes) std::abort();
    std::ostringstream saved;
    notes.SaveNotes(saved);
    ScreenNotes again;
    const std::string file = saved.str();
    NotesFileReader back(file);
    again.ReadNotes(back);
    if (file.rfind("BeginScreenNotes\r\n", 0) != 0) std::abort();
    if (again.GetNumNotes() > ScreenNotes::MaxNotes) std::abort();
    return 0;
}

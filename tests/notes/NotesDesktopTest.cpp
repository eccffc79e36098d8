// Screen notes in the real recorder on a private display with a window manager, driven over
// a private session bus: notes made, coloured, moved and sized by the mouse, edited in place,
// saved to a notes file and to the registry, and found again in a new run.
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <QImage>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "AutomationRig.h"
#include "X11Probe.h"
#include "registry/RegistryStore.h"
#include "ui/X11InstanceFinder.h"

namespace zentrel {
namespace {

using test::AutomationRig;
using test::Recorder;
using test::waitFor;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string Zenli2 = ZENTREL_BIN_DIR "/Zenli2";

// Reads in binary mode so that the \r\n line ends the tests look for arrive unchanged. A file that
// cannot be opened gives an empty string, which then fails the caller's searches.
std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A window's place on the screen and its size. All zeros is also what geometry() returns for a
// window it cannot read, so a wait on a real size goes on until the window answers.
struct Geometry {
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(const Geometry&) const = default;
};

// Lets failure messages print a geometry in the usual X form, such as 200x60+80+80.
std::ostream& operator<<(std::ostream& out, const Geometry& g) {
    return out << g.width << "x" << g.height << "+" << g.x << "+" << g.y;
}

// Runs the recorder on a rig with its own display, session bus and home. Two connections watch it
// from outside: client makes the D-Bus calls, and x reads windows, pixels and focus straight from
// the X server, so that what the recorder reports can be held against what is on the screen.
class NotesDesktop : public ::testing::Test {
protected:
    void SetUp() override {
        rig = std::make_unique<AutomationRig>();
        ASSERT_TRUE(rig->ok());
        // Must have finished with exit code 0 before the first recorder is asked for over the bus.
        ASSERT_EQ(rig->display().run({Zenli2, "-regonly"}), 0);
        client = rig->connect("client");
        ASSERT_TRUE(client.isConnected());
        x = xcb_connect(rig->display().name().c_str(), nullptr);
        ASSERT_EQ(xcb_connection_has_error(x), 0);
        shots = fs::path(rig->home()) / "shots";
        // With the variable set, the pictures go to a folder outside the rig's home.
        if (const char* keep = std::getenv("ZENTREL_NOTES_SHOTS")) shots = keep;
        fs::create_directories(shots);
    }
    void TearDown() override {
        // An assertion that fails early in SetUp leaves x null. Both connections are closed before
        // the rig, which owns the display and the bus they lead to.
        if (x) xcb_disconnect(x);
        QDBusConnection::disconnectFromBus("client");
        rig.reset();
    }
    Recorder newRecorder() {
        std::string error;
        const QString name = test::createInstance(client, false, &error);
        // The ASSERT macros need a void function, so a failure is only recorded here and the
        // caller goes on with a Recorder that has no name to call.
        EXPECT_FALSE(name.isEmpty()) << error;
        return Recorder(client, name);
    }
    void endRecorder(Recorder& recorder) {
        // Release gives up the instance, and the wait lasts until its bus name has no owner. Tests
        // that start a second run or decode the recorded file rely on the first recorder being
        // gone by then.
        recorder.call("Release", {}, "org.zentrel.Zenli2.Lifetime");
        EXPECT_TRUE(
            waitFor([&] { return !AutomationRig::hasOwner(client, recorder.name()); }, 20s));
    }
    // Recordings whose pixels the tests read: uncompressed, without sound, cursor or frame.
    static void recordUncompressedInto(Recorder& recorder, const fs::path& file) {
        recorder.set("FileName", QString::fromStdString(file.string()));
        recorder.set("IncrementFileName", false);
        recorder.set("RecordSound", false);
        recorder.set("FlashRect", false);
        recorder.set("RecordCursor", false);
        // The code has four characters, so the trailing blank belongs to it.
        recorder.set("Compressor", QString("DIB "));
    }
    int run(const std::vector<std::string>& argv) { return rig->display().run(argv); }
    void xdotool(const std::vector<std::string>& args) {
        std::vector<std::string> argv{"xdotool"};
        argv.insert(argv.end(), args.begin(), args.end());
        // A failed ASSERT leaves only this helper; the test itself runs on with the failure
        // recorded.
        ASSERT_EQ(run(argv), 0);
    }
    Geometry geometry(uint32_t window) {
        Geometry g;
        // A null reply means the window does not exist, and the zeros of g go back to the caller.
        auto* size = xcb_get_geometry_reply(x, xcb_get_geometry(x, window), nullptr);
        if (!size) return g;
        const xcb_window_t root = size->root;
        g.width = size->width;
        g.height = size->height;
        std::free(size);
        // The geometry reply gives a position relative to the parent, which under a window manager
        // may be a frame window. Translating the window's own origin to the root gives screen
        // coordinates.
        auto* at = xcb_translate_coordinates_reply(
            x, xcb_translate_coordinates(x, window, root, 0, 0), nullptr);
        if (at) {
            g.x = at->dst_x;
            g.y = at->dst_y;
        }
        std::free(at);
        return g;
    }
    // The colour of a screen pixel as 0xRRGGBB.
    uint32_t pixel(int px, int py) {
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(x)).data->root;
        // Reading from the root window returns what is visible at that point, so a window lying
        // over the note would be read in its place.
        auto* image = xcb_get_image_reply(
            x,
            xcb_get_image(x, XCB_IMAGE_FORMAT_Z_PIXMAP, root, static_cast<int16_t>(px),
                          static_cast<int16_t>(py), 1, 1, ~0u),
            nullptr);
        // The top byte is set here and is zero in any real result, so a failed read cannot equal
        // an expected colour.
        if (!image) return 0xDEADBEEF;
        const uint8_t* data = xcb_get_image_data(image);
        // The server sends the pixel as blue, green, red: pure blue arrives with FF in data[0] and
        // comes out as 0x0000FF.
        const uint32_t rgb = uint32_t{data[2]} << 16 | uint32_t{data[1]} << 8 | data[0];
        std::free(image);
        return rgb;
    }
    // Moves the held pointer to (px, py), waits until `arrived`, then lets the button go.
    template <typename Arrived>
    bool dragTo(int px, int py, Arrived arrived) {
        // The caller must already hold button 1. run() is used instead of xdotool() because its
        // ASSERT cannot stand in a function that returns bool. The button is released even when
        // the wait fails, or the following steps would drag too.
        run({"xdotool", "mousemove", std::to_string(px), std::to_string(py)});
        const bool ok = waitFor(arrived);
        run({"xdotool", "mouseup", "1"});
        return ok;
    }
    // A plain window of the test's own, mapped and viewable.
    uint32_t otherWindow(int px, int py, int width, int height) {
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(x)).data;
        const xcb_window_t window = xcb_generate_id(x);
        // The values must stand in the order of their mask bits, background pixel before event
        // mask. Asking for key presses on this connection is what lets the hot-key test see which
        // keys reach the window.
        const uint32_t values[] = {screen->white_pixel,
                                   XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_FOCUS_CHANGE};
        xcb_create_window(x, XCB_COPY_FROM_PARENT, window, screen->root, static_cast<int16_t>(px),
                          static_cast<int16_t>(py), static_cast<uint16_t>(width),
                          static_cast<uint16_t>(height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
        xcb_map_window(x, window);
        // xcb only buffers the requests; the flush sends them.
        xcb_flush(x);
        EXPECT_TRUE(waitFor([&] { return test::isViewable(x, window); }));
        return window;
    }
    // The whole screen as a PNG in the shots folder, for a look by eye.
    void screenshot(const std::string& name) {
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(x)).data;
        auto* image = xcb_get_image_reply(
            x,
            xcb_get_image(x, XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root, 0, 0, screen->width_in_pixels,
                          screen->height_in_pixels, ~0u),
            nullptr);
        // Pictures are no part of a test's verdict, so a failed read is passed over.
        if (!image) return;
        // The QImage uses the reply's memory without copying it, so the reply may be freed only
        // after the save.
        const QImage shot(xcb_get_image_data(image), screen->width_in_pixels,
                          screen->height_in_pixels, QImage::Format_RGB32);
        shot.save(QString::fromStdString((shots / (name + ".png")).string()));
        std::free(image);
    }

    std::unique_ptr<AutomationRig> rig;
    // QDBusConnection has no default constructor; SetUp replaces this with the rig's connection.
    QDBusConnection client{QString()};
    xcb_connection_t* x = nullptr;
    fs::path shots;
};

TEST_F(NotesDesktop, ANoteIsMadeMovedSizedEditedSavedAndFoundAgainInANewRun) {
    Recorder recorder = newRecorder();
    ASSERT_EQ(recorder.result("CreateNote", {QString("Caption one")}).toBool(), true);
    ASSERT_EQ(recorder.result("GetNumNotes").toInt(), 1);
    // Notes are counted from 1 in the automation calls.
    const auto window = static_cast<uint32_t>(recorder.result("GetNoteWindowHandle", {1}).toInt());
    ASSERT_NE(window, 0u);
    ASSERT_TRUE(waitFor([&] { return test::isViewable(x, window); }));
    // Red background, a blue frame three pixels wide.
    recorder.call("SetNoteBackColor", {1, 0x0000FF});
    // Note colours carry blue in the high byte, while pixel() returns red there. The frame set to
    // 0xFF0000 therefore reads back as 0x0000FF, and the red background set as 0x0000FF reads as
    // 0xFF0000.
    recorder.call("SetNoteFrameColor", {1, 0xFF0000});
    recorder.call("SetNoteFrameWidth", {1, 3});
    recorder.call("SetNoteTextColor", {1, 0xFFFFFF});
    Geometry start = geometry(window);
    ASSERT_GE(start.width, 50);
    // With a frame three pixels wide, offset 2 is its innermost pixel. The background begins at
    // offset 3, and at height - 4 counted from the bottom, which is the point checked two lines
    // further on.
    ASSERT_TRUE(waitFor([&] { return pixel(start.x + 2, start.y + 2) == 0x0000FF; }))
        << std::hex << pixel(start.x + 2, start.y + 2);
    EXPECT_EQ(pixel(start.x + start.width - 1, start.y + start.height / 2), 0x0000FFu);
    EXPECT_EQ(pixel(start.x + 3, start.y + start.height - 4), 0xFF0000u);
    screenshot("note-made");

    // Dragged from inside it moves; dragged at its bottom-right corner it grows.
    const int grabX = start.x + start.width / 2;
    const int grabY = start.y + start.height / 2;
    // The button goes down in the middle, well away from the edges, so the drag moves the note.
    // The pointer passes (60, 40) on its way, and the note must end up shifted by the full (120,
    // 80).
    xdotool({"mousemove", std::to_string(grabX), std::to_string(grabY), "mousedown", "1"});
    xdotool({"mousemove", std::to_string(grabX + 60), std::to_string(grabY + 40)});
    EXPECT_TRUE(dragTo(grabX + 120, grabY + 80,
                       [&] {
                           const Geometry now = geometry(window);
                           return now.x == start.x + 120 && now.y == start.y + 80;
                       }))
        << geometry(window) << " from " << start;
    Geometry moved = geometry(window);
    // Two pixels inside the corner is still on the frame.
    const int cornerX = moved.x + moved.width - 2;
    const int cornerY = moved.y + moved.height - 2;
    xdotool({"mousemove", std::to_string(cornerX), std::to_string(cornerY), "mousedown", "1"});
    xdotool({"mousemove", std::to_string(cornerX + 40), std::to_string(cornerY + 30)});
    EXPECT_TRUE(dragTo(cornerX + 80, cornerY + 60, [&] {
        const Geometry now = geometry(window);
        return now.width == moved.width + 80 && now.height == moved.height + 60;
    })) << geometry(window);
    const Geometry sized = geometry(window);
    // Growing at the bottom-right corner must leave the top-left one in place.
    EXPECT_EQ(sized.x, moved.x);
    EXPECT_EQ(sized.y, moved.y);

    // A double click edits the text in place; the focus going elsewhere ends the editing.
    xdotool({"mousemove", std::to_string(sized.x + 30), std::to_string(sized.y + 20), "click",
             "--repeat", "2", "--delay", "80", "1"});
    // Typed keys go to whichever window has the focus, so typing must wait until the note's own
    // window has it.
    ASSERT_TRUE(waitFor([&] {
        xcb_get_input_focus_reply_t* focus =
            xcb_get_input_focus_reply(x, xcb_get_input_focus(x), nullptr);
        const bool ours = focus && focus->focus == window;
        std::free(focus);
        return ours;
    }));
    xdotool({"type", "--delay", "20", "Edited note"});
    screenshot("note-editing");
    // Another program's window taking the focus ends the editing.
    ASSERT_NE(otherWindow(520, 380, 100, 80), 0u);
    // The other window covers (520, 380) to (620, 460), so this click lands inside it and moves
    // the focus as a user would.
    xdotool({"mousemove", "560", "420", "click", "1"});
    // The edited text is polled for, since it reaches the note only after the focus change was
    // handled. Only its beginning is compared.
    ASSERT_TRUE(waitFor([&] {
        return recorder.result("GetNoteText", {1}).toString().startsWith("Edited note");
    })) << recorder.result("GetNoteText", {1}).toString().toStdString();
    screenshot("note-edited");

    // Set before saving, so that the height's sign and value can be followed through the file and
    // the registry.
    ASSERT_TRUE(recorder.result("SetNoteFontHeight", {1, 30}).toBool());
    const fs::path file = fs::path(rig->home()) / "notes.scn";
    ASSERT_EQ(recorder.result("SaveNotes", {QString::fromStdString(file.string())}).toBool(), true);
    const std::string saved = readText(file);
    // Position 0 means that the file starts with these lines, with nothing in front.
    EXPECT_EQ(saved.find("BeginScreenNotes\r\nScreenNote\r\n"), 0u);
    // The right edge is stored as left plus width, one past the last column: a note at 100 that is
    // 200 wide has PosSizeR=300.
    EXPECT_NE(saved.find("PosSizeL=" + std::to_string(sized.x) +
                         "\r\nPosSizeT=" + std::to_string(sized.y) +
                         "\r\nPosSizeR=" + std::to_string(sized.x + sized.width) + "\r\n"),
              std::string::npos)
        << saved;
    EXPECT_NE(saved.find("FrameWidth=3\r\n"), std::string::npos);
    endRecorder(recorder);

    // The next run finds the note in the registry, shown where it was.
    Recorder again = newRecorder();
    ASSERT_EQ(again.result("GetNumNotes").toInt(), 1);
    EXPECT_TRUE(again.result("GetNoteText", {1}).toString().startsWith("Edited note"));
    const auto window2 = static_cast<uint32_t>(again.result("GetNoteWindowHandle", {1}).toInt());
    ASSERT_NE(window2, 0u);
    // Viewing the window is not enough: it must reach the place and size it had when the first run
    // ended.
    ASSERT_TRUE(waitFor([&] { return geometry(window2) == sized; })) << geometry(window2);
    // With the same font: every font line the new run saves is the one the first saved.
    const fs::path againFile = fs::path(rig->home()) / "notes-again.scn";
    ASSERT_TRUE(again.result("SaveNotes", {QString::fromStdString(againFile.string())}).toBool());
    // Picks every line whose key begins with Font, the text colour included. getline cuts only at
    // \n, so the \r stays on the lines of both files and does not disturb the comparison.
    const auto fontLines = [](const std::string& text) {
        std::vector<std::string> lines;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);) {
            if (line.starts_with("Font")) lines.push_back(line);
        }
        return lines;
    };
    EXPECT_NE(saved.find("FontHeight=30\r\n"), std::string::npos) << saved;
    // Without a lower limit, two files with no font lines at all would compare as equal.
    EXPECT_GE(fontLines(saved).size(), 5u) << saved;
    EXPECT_EQ(fontLines(readText(againFile)), fontLines(saved));
    // And the file gives the same note once more, in place of what was there.
    again.call("DeleteAllNotes");
    // An empty list first, so that the single note counted after ReadNotes can only come from the
    // file.
    EXPECT_EQ(again.result("GetNumNotes").toInt(), 0);
    ASSERT_EQ(again.result("ReadNotes", {QString::fromStdString(file.string())}).toBool(), true);
    ASSERT_EQ(again.result("GetNumNotes").toInt(), 1);
    // Reading the file gives the note a window of its own, so the handle is asked for anew.
    const auto window3 = static_cast<uint32_t>(again.result("GetNoteWindowHandle", {1}).toInt());
    ASSERT_TRUE(waitFor([&] { return window3 != 0 && geometry(window3) == sized; }))
        << geometry(window3);
    ASSERT_TRUE(waitFor([&] { return pixel(sized.x + 1, sized.y + 1) == 0x0000FF; }));
    screenshot("note-read-back");
    // The main window's menu carries the notes popup (looked at in the picture only).
    again.call("ShowWindow");
    // The finder takes a shared connection; xcb_disconnect as the deleter closes it when the last
    // holder lets go.
    std::shared_ptr<xcb_connection_t> finder(xcb_connect(rig->display().name().c_str(), nullptr),
                                             xcb_disconnect);
    std::optional<uint32_t> mainWindow;
    ASSERT_TRUE(waitFor([&] {
        // The search is repeated in the wait because the main window may not exist yet just after
        // the call.
        mainWindow = X11InstanceFinder(finder).findMainWindow();
        return mainWindow && test::isViewable(x, *mainWindow);
    }));
    const Geometry main = geometry(*mainWindow);
    xdotool({"mousemove", std::to_string(main.x + 20), std::to_string(main.y + main.height - 20),
             "click", "3"});
    screenshot("system-menu");
    // Closes the menu again, so that the recorder is not asked to end with it still open.
    xdotool({"key", "Escape"});
    endRecorder(again);
}

}  // namespace
}  // namespace zentrel

namespace zentrel {
namespace {

// A notes file with one shown note at (100, 100)-(300, 160): red, a blue frame of 3, white
// text, with the text and timer given.
std::string oneNoteFile(const std::string& text, int timeChk, int timeoutMs) {
    // The first entry, with its empty text, is not counted as a note: after reading this file
    // GetNumNotes is 1 and the second entry is note 1. Colours are hexadecimal with blue in the
    // high byte, so FF is red and FF0000 is blue.
    return "BeginScreenNotes\r\nScreenNote\r\nText=\r\n\r\n=EndText\r\nEndScreenNote\r\n"
           "ScreenNote\r\nText=\r\n" +
           text +
           "\r\n=EndText\r\nBackColor=FF\r\nFrameColor=FF0000\r\nFontColor=FFFFFF\r\n"
           "FrameWidth=3\r\nVisible=1\r\nFontHeight=-20\r\nPosSizeL=100\r\nPosSizeT=100\r\n"
           "PosSizeR=300\r\nPosSizeB=160\r\nTimeChk=" +
           std::to_string(timeChk) + "\r\nTimeout=" + std::to_string(timeoutMs) +
           "\r\nEndScreenNote\r\nEndScreenNotes\r\n";
}

// The frames of a recording as rows of RGB pixels, decoded by ffmpeg.
std::vector<std::vector<uint8_t>> decodedFrames(const fs::path& file, int width, int height) {
    // ffmpeg writes the frames one after the other without headers, three bytes a pixel in the
    // order red, green, blue.
    const std::string command =
        "ffmpeg -v error -i '" + file.string() + "' -f rawvideo -pix_fmt rgb24 - 2>/dev/null";
    FILE* pipe = ::popen(command.c_str(), "r");
    std::vector<std::vector<uint8_t>> frames;
    if (!pipe) return frames;
    // Width and height must be those of the recording, since nothing in the stream marks where a
    // frame ends. For 240 x 100 a frame is 72000 bytes.
    const size_t frameBytes = static_cast<size_t>(width) * height * 3;
    for (;;) {
        std::vector<uint8_t> frame(frameBytes);
        // A short read ends the loop and drops the incomplete rest. When ffmpeg fails, the list is
        // empty and the callers' checks on the number of frames catch it.
        if (std::fread(frame.data(), 1, frameBytes, pipe) != frameBytes) break;
        frames.push_back(std::move(frame));
    }
    ::pclose(pipe);
    return frames;
}

uint32_t rgbAt(const std::vector<uint8_t>& frame, int width, int px, int py) {
    // Rows lie one after the other without padding: pixel (21, 50) of a frame 240 wide starts at
    // (50 * 240 + 21) * 3 = 36063. Red comes first here, unlike in the X image that pixel() reads.
    const size_t at = (static_cast<size_t>(py) * width + px) * 3;
    return uint32_t{frame[at]} << 16 | uint32_t{frame[at + 1]} << 8 | frame[at + 2];
}

// Pixels of the text colour (white) inside the note's text area, on the screen.
class NotesOnScreen : public NotesDesktop {
protected:
    // Takes every second column, because each pixel is a round trip to the X server: the area
    // (108, 106)-(290, 150) costs 91 x 44 = 4004 of them. The right and bottom limits are not
    // included.
    int textPixels(int left, int top, int right, int bottom) {
        int count = 0;
        for (int py = top; py < bottom; py += 1) {
            for (int px = left; px < right; px += 2) count += pixel(px, py) == 0xFFFFFF ? 1 : 0;
        }
        return count;
    }
    // Turns the first text line of a note at (100, 100) into a string of 46 x 24 marks. It does
    // not say what is written there; two of them only tell whether the picture of the text has
    // changed.
    std::string textSignature() {
        std::string signature;
        for (int py = 106; py < 130; ++py) {
            for (int px = 108; px < 200; px += 2)
                signature += pixel(px, py) == 0xFFFFFF ? '#' : '.';
        }
        return signature;
    }
    fs::path writeNotes(const std::string& name, const std::string& content) {
        const fs::path file = fs::path(rig->home()) / name;
        // The temporary stream is closed at the end of the statement, so the file is complete when
        // its path is handed on. Binary mode keeps the line ends as given.
        std::ofstream(file, std::ios::binary) << content;
        return file;
    }
};

TEST_F(NotesOnScreen, ANoteAndItsClockShowInTheRecording) {
    Recorder recorder = newRecorder();
    // Timer action 2 brings the shown text up to date every 1000 ms, where action 1 in the key
    // test hides the note.
    const fs::path notes = writeNotes("clock.scn", oneNoteFile("%time%", 2, 1000));
    ASSERT_TRUE(recorder.result("ReadNotes", {QString::fromStdString(notes.string())}).toBool());
    ASSERT_TRUE(
        waitFor([&] { return pixel(101, 130) == 0x0000FF && pixel(150, 150) == 0xFF0000; }));
    const fs::path file = fs::path(rig->home()) / "notes.avi";
    recordUncompressedInto(recorder, file);
    // The values are sent as shorts, since Qt would put a plain int on the bus as a 32-bit number.
    recorder.set("StartX", QVariant::fromValue(short(80)));
    recorder.set("StartY", QVariant::fromValue(short(80)));
    recorder.set("Width", QVariant::fromValue(short(240)));
    recorder.set("Height", QVariant::fromValue(short(100)));
    // Starts the recording in its paused state, reported as 2. The file then gets just the frames
    // that CaptureSingleFrame asks for, which is why exactly two are expected at the end.
    EXPECT_EQ(recorder.result("PauseRec").value<short>(), 0);
    ASSERT_TRUE(waitFor([&] { return recorder.result("GetRecordState").toInt() == 2; }));
    ASSERT_TRUE(waitFor([&] { return textPixels(108, 106, 290, 150) > 0; }));
    // Taken once white pixels are there, so that the later change is from one time to the next and
    // not from an empty note to its first text.
    const std::string first = textSignature();
    EXPECT_TRUE(recorder.result("CaptureSingleFrame").toBool());
    screenshot("clock-first");
    // The clock's next second, seen on the screen, goes into the next frame.
    ASSERT_TRUE(waitFor([&] { return textSignature() != first; }, 5s));
    EXPECT_TRUE(recorder.result("CaptureSingleFrame").toBool());
    screenshot("clock-second");
    EXPECT_EQ(recorder.result("StopRec").value<short>(), 1);
    endRecorder(recorder);

    // Decoding waits until the recorder has ended, when the file is no longer being written.
    const auto frames = decodedFrames(file, 240, 100);
    ASSERT_EQ(frames.size(), 2u);
    for (const auto& frame : frames) {
        // The note's place in the area: (20, 20)-(220, 80).
        EXPECT_EQ(rgbAt(frame, 240, 21, 50), 0x0000FFu);   // frame line
        // The note ends at (300, 160) on the screen, which is (220, 80) in the area that starts at
        // (80, 80); its last pixel is therefore (219, 79).
        EXPECT_EQ(rgbAt(frame, 240, 219, 79), 0x0000FFu);  // its bottom-right corner
        EXPECT_EQ(rgbAt(frame, 240, 200, 70), 0xFF0000u);  // background
        EXPECT_EQ(rgbAt(frame, 240, 10, 10), 0x000000u);   // the desktop around it
    }
    int differing = 0;
    // The same rectangle textSignature reads, less the area's corner: rows 106 to 130 become 26 to
    // 50 and columns 108 to 200 become 28 to 120.
    for (int py = 26; py < 50; ++py) {
        for (int px = 28; px < 120; ++px) {
            differing += rgbAt(frames[0], 240, px, py) != rgbAt(frames[1], 240, px, py) ? 1 : 0;
        }
    }
    EXPECT_GT(differing, 0) << "the clock did not advance between the frames";
}

TEST_F(NotesOnScreen, AKeyNoteShowsKeysTypedElsewhereAndHidesAfterTheLast) {
    Recorder recorder = newRecorder();
    // Timer action 1 hides the note when the period, here 1500 ms, has run out.
    const fs::path notes = writeNotes("keys.scn", oneNoteFile("%key%", 1, 1500));
    ASSERT_TRUE(recorder.result("ReadNotes", {QString::fromStdString(notes.string())}).toBool());
    ASSERT_TRUE(waitFor([&] { return pixel(150, 150) == 0xFF0000; }));
    EXPECT_EQ(textPixels(108, 104, 290, 150), 0);  // no key yet: an empty text
    const uint32_t other = otherWindow(400, 300, 120, 80);
    // The keys must go to a window that is not the recorder's, since the note is to show keys
    // typed in other programs.
    xdotool({"windowfocus", "--sync", std::to_string(other)});
    xdotool({"key", "shift+b"});
    ASSERT_TRUE(waitFor([&] { return textPixels(108, 104, 290, 150) > 20; }));
    screenshot("key-shift-b");
    // Kept so that the next key can be recognised by the text changing, without reading the
    // letters.
    const std::string shiftB = textSignature();
    // The note hides Timeout after the last key, and that key went down after this moment.
    const auto beforeLastKey = std::chrono::steady_clock::now();
    xdotool({"key", "ctrl+Return"});
    ASSERT_TRUE(waitFor([&] { return textSignature() != shiftB; }));
    screenshot("key-ctrl-return");
    ASSERT_TRUE(waitFor([&] { return recorder.result("GetNumNotesVisible").toInt() == 0; }, 10s));
    // The clock was started before the key was sent, so a period counted from the key cannot
    // measure as less than 1500 ms.
    EXPECT_GE(std::chrono::steady_clock::now() - beforeLastKey, 1500ms);
    // A hidden note still counts as a note; only the number of visible ones has gone to 0.
    EXPECT_EQ(recorder.result("GetNumNotes").toInt(), 1);
    endRecorder(recorder);
}

// A note with the hot key Ctrl+A, hidden at first, letting the key through as PassKey says.
std::string hotKeyNoteFile(int passKey) {
    // Builds on oneNoteFile by replacing text. If the wording searched for is no longer there,
    // rfind gives npos and replace throws, so a change of that function is noticed here.
    std::string file = oneNoteFile("hot", 0, 2000);
    const std::string visible = "Visible=1";
    file.replace(file.rfind(visible), visible.size(), "Visible=0");
    // Both end lines together match only the last note, because the first entry's end is followed
    // by another ScreenNote. The hot-key lines thus go into the note that has the text.
    const std::string end = "\r\nEndScreenNote\r\nEndScreenNotes";
    // 65 is the code of the letter A and 2 stands for Ctrl.
    file.replace(file.rfind(end), end.size(),
                 "\r\nHotKey=65\r\nHotKeyMod=2\r\nPassKey=" + std::to_string(passKey) + end);
    return file;
}

class NoteHotKey : public NotesOnScreen, public ::testing::WithParamInterface<int> {
protected:
    // Presses Ctrl+A, then Shift+X as a marker; whether the focused window got Ctrl+A before
    // the marker.
    bool ctrlAReachesTheWindow() {
        // That a key does not arrive cannot be waited for. The marker sent after it does arrive,
        // and shows that Ctrl+A, had it been passed on, would have been seen by then.
        xdotool({"key", "ctrl+a"});
        xdotool({"key", "shift+x"});
        bool ctrlA = false;
        bool marker = false;
        waitFor([&] {
            while (xcb_generic_event_t* event = xcb_poll_for_event(x)) {
                // The mask takes off the bit that marks events sent by another client, so a press
                // passed on in that way counts too.
                if ((event->response_type & 0x7F) == XCB_KEY_PRESS) {
                    const auto* key = reinterpret_cast<xcb_key_press_event_t*>(event);
                    // The state holds the modifiers as they were just before the event. The press
                    // of the Ctrl or Shift key itself therefore does not count, only the letter
                    // pressed while it is held.
                    if (key->state & XCB_MOD_MASK_CONTROL) ctrlA = true;
                    if (key->state & XCB_MOD_MASK_SHIFT) marker = true;
                }
                std::free(event);
                if (marker) break;
            }
            return marker;
        });
        EXPECT_TRUE(marker);
        return ctrlA;
    }
};

// The first press shows the note and the second hides it; bit 1 of PassKey passes the key on
// showing and bit 2 on hiding. With PassKey 2 the window misses the first Ctrl+A and gets the
// second.
TEST_P(NoteHotKey, TogglesItsNoteAndPassesTheKeyAsPassKeySays) {
    const int passKey = GetParam();
    Recorder recorder = newRecorder();
    const fs::path notes = writeNotes("hot.scn", hotKeyNoteFile(passKey));
    ASSERT_TRUE(recorder.result("ReadNotes", {QString::fromStdString(notes.string())}).toBool());
    // Note 2 has no hot key and must stay visible through both presses.
    recorder.call("CreateNote", {QString("no hot key")});
    ASSERT_EQ(recorder.result("GetNumNotesVisible").toInt(), 1);
    const uint32_t other = otherWindow(400, 300, 120, 80);
    xdotool({"windowfocus", "--sync", std::to_string(other)});
    EXPECT_EQ(ctrlAReachesTheWindow(), (passKey & 1) != 0);
    EXPECT_TRUE(waitFor([&] { return recorder.result("IsNoteVisible", {1}).toBool(); }));
    EXPECT_TRUE(recorder.result("IsNoteVisible", {2}).toBool());
    ASSERT_TRUE(waitFor([&] { return pixel(150, 150) == 0xFF0000; }));
    screenshot("hot-key-shown-" + std::to_string(passKey));
    // The focus is set once more, so that the second press is aimed at the same window whatever
    // showing the note did to it.
    xdotool({"windowfocus", "--sync", std::to_string(other)});
    EXPECT_EQ(ctrlAReachesTheWindow(), (passKey & 2) != 0);
    EXPECT_TRUE(waitFor([&] { return !recorder.result("IsNoteVisible", {1}).toBool(); }));
    EXPECT_TRUE(recorder.result("IsNoteVisible", {2}).toBool());
    endRecorder(recorder);
}

// The four values are all combinations of the two bits.
INSTANTIATE_TEST_SUITE_P(PassKey, NoteHotKey, ::testing::Values(0, 1, 2, 3));

// Two notes for the panning test: a movable one at (80, 80)-(280, 140), red in a blue frame,
// and one left in place at (300, 300)-(420, 350), green in a yellow frame.
std::string panNotesFile() {
    // Writes one visible note entry; colours and place come as ready-made lines, each with its own
    // line end, or the next key would run into them.
    auto note = [](const std::string& text, const std::string& colours, int movable,
                   const std::string& place) {
        return "ScreenNote\r\nText=\r\n" + text + "\r\n=EndText\r\n" + colours +
               "FontColor=FFFFFF\r\nFrameWidth=3\r\nVisible=1\r\nFontHeight=-16\r\n" + place +
               "Movable=" + std::to_string(movable) + "\r\nEndScreenNote\r\n";
    };
    return "BeginScreenNotes\r\nScreenNote\r\nText=\r\n\r\n=EndText\r\nEndScreenNote\r\n" +
           note("moves", "BackColor=FF\r\nFrameColor=FF0000\r\n", 1,
                "PosSizeL=80\r\nPosSizeT=80\r\nPosSizeR=280\r\nPosSizeB=140\r\n") +
           note("stays", "BackColor=FF00\r\nFrameColor=FFFF\r\n", 0,
                "PosSizeL=300\r\nPosSizeT=300\r\nPosSizeR=420\r\nPosSizeB=350\r\n") +
           "EndScreenNotes\r\n";
}

// Whether a decoded frame shows a note's frame line and background at `note` (screen
// coordinates) for the recorded area's corner at (areaX, areaY).
bool showsNoteAt(const std::vector<uint8_t>& frame, int width, const Geometry& note, int areaX,
                 int areaY, uint32_t frameRgb, uint32_t backRgb) {
    // The last check wants black four pixels outside the top-left corner, so a note drawn too far
    // up or left fails. For the movable note at (80, 80) and the area at (60, 60), the points are
    // (21, 50) and (218, 21) on the frame, (200, 70) on the background and (16, 16) outside. The
    // note must lie wholly inside the area with at least those four pixels to spare, as rgbAt
    // checks no limits.
    const int left = note.x - areaX;
    const int top = note.y - areaY;
    return rgbAt(frame, width, left + 1, top + note.height / 2) == frameRgb &&
           rgbAt(frame, width, left + note.width - 2, top + 1) == frameRgb &&
           rgbAt(frame, width, left + note.width - 20, top + note.height - 10) == backRgb &&
           rgbAt(frame, width, left - 4, top - 4) == 0x000000;
}

// How the frames are taken while the area pans: by the recording's own timer, or one by one
// on request while the recording is paused.
enum class PanRecording { Running, Paused };

// Runs the same test in both ways of taking frames. lockPan belongs before newRecorder, because
// the recorder takes the setting from the registry when it starts.
class NotesFollowThePan : public NotesOnScreen, public ::testing::WithParamInterface<PanRecording> {
protected:
    // Pan Locked as the program finds it in the registry at its start.
    void lockPan() {
        RegistryStore store(RegistryStore::filesBelow(fs::path(rig->home()) / "registry"));
        const std::string keys = "SOFTWARE\\Morvanix\\Zentrel\\Keys";
        ASSERT_TRUE(store.createKey(Hive::CurrentUser, keys));
        ASSERT_TRUE(store.setValue(Hive::CurrentUser, keys, "Pan Locked", RegValue::dword(1)));
        // Until it is saved, the value is only in this store object and not in the file that the
        // recorder reads.
        ASSERT_TRUE(store.save(Hive::CurrentUser));
    }
    static Geometry shifted(Geometry g, int dx, int dy) {
        g.x += dx;
        g.y += dy;
        return g;
    }
};

TEST_P(NotesFollowThePan, TheMovableNoteMovesWithThePanningAreaAndTheOtherStaysPut) {
    const bool paused = GetParam() == PanRecording::Paused;
    lockPan();
    Recorder recorder = newRecorder();
    const fs::path notes = writeNotes("pan.scn", panNotesFile());
    ASSERT_TRUE(recorder.result("ReadNotes", {QString::fromStdString(notes.string())}).toBool());
    const auto movable = static_cast<uint32_t>(recorder.result("GetNoteWindowHandle", {1}).toInt());
    const auto fixed = static_cast<uint32_t>(recorder.result("GetNoteWindowHandle", {2}).toInt());
    ASSERT_NE(movable, 0u);
    ASSERT_NE(fixed, 0u);
    // The rectangles of the notes file as place and size: 280 - 80 = 200 wide and 140 - 80 = 60
    // high.
    const Geometry movableAt{80, 80, 200, 60};
    const Geometry fixedAt{300, 300, 120, 50};
    // Both notes must be placed and painted before recording starts, or the first frame could miss
    // them.
    ASSERT_TRUE(waitFor([&] {
        return geometry(movable) == movableAt && geometry(fixed) == fixedAt &&
               pixel(82, 110) == 0x0000FF && pixel(301, 325) == 0xFFFF00;
    })) << geometry(movable)
        << " " << geometry(fixed);

    const fs::path file = fs::path(rig->home()) / "pan.avi";
    recordUncompressedInto(recorder, file);
    recorder.set("FrameRate", 10.0);
    const int width = 400;
    const int height = 300;
    recorder.set("StartX", QVariant::fromValue(short(60)));
    recorder.set("StartY", QVariant::fromValue(short(60)));
    recorder.set("Width", QVariant::fromValue(short(width)));
    recorder.set("Height", QVariant::fromValue(short(height)));
    // The pointer rests away from the notes before the recording starts; the area then
    // follows each of its moves.
    int pointerX = 700;
    int pointerY = 600;
    xdotool({"mousemove", std::to_string(pointerX), std::to_string(pointerY)});

    // A frame of the area now: asked for while paused; while running, the file grows by some.
    const auto fileSize = [&] {
        std::error_code error;
        const auto size = fs::file_size(file, error);
        // A file that does not exist yet counts as empty, so the wait in frameNow can begin before
        // the first byte is written.
        return error ? uintmax_t{0} : size;
    };
    const auto frameNow = [&] {
        if (paused) {
            EXPECT_TRUE(recorder.result("CaptureSingleFrame").toBool());
            return;
        }
        const uintmax_t before = fileSize();
        // Waits for the size of about three frames at three bytes a pixel: 3 * 400 * 300 * 3 =
        // 1080000 bytes. The area must stand still meanwhile, so that some of these frames show it
        // at its present place.
        EXPECT_TRUE(waitFor([&] { return fileSize() >= before + 3u * width * height * 3; }));
    };
    // Paused is state 2 and running is state 1; PauseRec answers 0 on success and StartRec answers
    // 1.
    if (paused) {
        EXPECT_EQ(recorder.result("PauseRec").value<short>(), 0);
        ASSERT_TRUE(waitFor([&] { return recorder.result("GetRecordState").toInt() == 2; }));
    } else {
        EXPECT_EQ(recorder.result("StartRec").value<short>(), 1);
        ASSERT_TRUE(waitFor([&] { return recorder.result("GetRecordState").toInt() == 1; }));
    }
    // The frame at the starting place has to be taken before the pointer moves for the first time.
    frameNow();

    struct Step {
        int dx, dy;
    };
    // Pointer and area move by the same amounts: the area's corner goes from (60, 60) to (160,
    // 140) and then to (240, 80).
    const Step steps[] = {{100, 80}, {80, -60}};
    int areaX = 60;
    int areaY = 60;
    Geometry movableNow = movableAt;
    for (const Step& step : steps) {
        pointerX += step.dx;
        pointerY += step.dy;
        areaX += step.dx;
        areaY += step.dy;
        movableNow = shifted(movableNow, step.dx, step.dy);
        xdotool({"mousemove", std::to_string(pointerX), std::to_string(pointerY)});
        // The order of the waits matters: first the area has moved, then the note's window, then
        // its picture. A frame taken sooner could show the note on its way.
        ASSERT_TRUE(waitFor([&] {
            return recorder.get("StartX").toInt() == areaX &&
                   recorder.get("StartY").toInt() == areaY;
        })) << recorder.get("StartX").toInt()
            << "," << recorder.get("StartY").toInt();
        EXPECT_TRUE(waitFor([&] { return geometry(movable) == movableNow; }))
            << geometry(movable) << " after the area moved to " << areaX << "," << areaY;
        // Checked once the movable note has arrived, when a wrong move of the fixed one would have
        // shown as well.
        EXPECT_EQ(geometry(fixed), fixedAt);
        // Drawn where it went, before the frame is taken.
        EXPECT_TRUE(waitFor([&] {
            // The same two offsets, (1, 30) and (180, 50), are checked again in the decoded frame
            // by showsNoteAt.
            return pixel(movableNow.x + 1, movableNow.y + 30) == 0x0000FF &&
                   pixel(movableNow.x + 180, movableNow.y + 50) == 0xFF0000;
        }));
        screenshot("pan-" + std::to_string(areaX) + "-" + std::to_string(areaY));
        frameNow();
    }
    EXPECT_EQ(recorder.result("StopRec").value<short>(), 1);
    endRecorder(recorder);

    // Inside the frames the movable note keeps its place while the other one shifts against
    // the area: in the first frame, one frame at each of the area's later places, and the
    // last frame.
    const auto frames = decodedFrames(file, width, height);
    if (paused) {
        // One frame at the start and one after each of the two steps.
        ASSERT_EQ(frames.size(), 3u);
    } else {
        // A running recording gives no exact number, but frameNow was called three times and
        // waited for about three frames each time.
        ASSERT_GE(frames.size(), 9u);
    }
    const struct { int areaX, areaY; } places[] = {{60, 60}, {160, 140}, {240, 80}};
    const auto showsBoth = [&](const std::vector<uint8_t>& frame, int place) {
        const auto& at = places[place];
        // The movable note is shifted by as much as the area, so it stays at (20, 20) in the
        // frame. The fixed one goes the other way: with the area at (240, 80) it appears at (300 -
        // 240, 300 - 80) = (60, 220).
        return showsNoteAt(frame, width, shifted(movableAt, at.areaX - 60, at.areaY - 60), at.areaX,
                           at.areaY, 0x0000FF, 0xFF0000) &&
               showsNoteAt(frame, width, fixedAt, at.areaX, at.areaY, 0xFFFF00, 0x00FF00);
    };
    EXPECT_TRUE(showsBoth(frames.front(), 0));
    EXPECT_TRUE(showsBoth(frames.back(), 2));
    for (int place = 0; place < 3; ++place) {
        // One match for each place is enough, because a running recording may also hold frames
        // taken while area and note were still moving.
        EXPECT_TRUE(std::any_of(frames.begin(), frames.end(),
                                [&](const auto& frame) { return showsBoth(frame, place); }))
            << "no frame of the area at " << places[place].areaX << "," << places[place].areaY;
    }
    if (paused) {
        // While paused each frame was asked for at a known place, so the order can be checked too.
        for (int place = 0; place < 3; ++place) EXPECT_TRUE(showsBoth(frames[place], place));
    }
    // Its text too, pixel for pixel: the note at (20, 20)-(220, 80) of the first and last frame.
    int differing = 0;
    for (int py = 20; py < 80; ++py) {
        for (int px = 20; px < 220; ++px) {
            differing +=
                rgbAt(frames.front(), width, px, py) != rgbAt(frames.back(), width, px, py);
        }
    }
    // Not one pixel may differ: the note has the same place in both frames although it moved by
    // (180, 20) on the screen.
    EXPECT_EQ(differing, 0);
}

INSTANTIATE_TEST_SUITE_P(Recording, NotesFollowThePan,
                         ::testing::Values(PanRecording::Running, PanRecording::Paused),
                         [](const auto& info) {
                             // Names the two cases in the test list in place of the index gtest
                             // would give them; such a name may hold only letters, digits and
                             // underscores.
                             return info.param == PanRecording::Paused ? "Paused" : "Running";
                         });

}  // namespace
}  // namespace zentrel

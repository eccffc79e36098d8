// Cursor files of the user's scheme: reading them safely and drawing them for their role.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "EngineFakes.h"
#include "TempFolder.h"
#include "XcursorBytes.h"
#include "engine/CursorFile.h"
#include "engine/CustomCursorTable.h"

using namespace zentrel;
using namespace zentrel::engine;
using namespace zentrel::engine::test;
namespace fs = std::filesystem;

namespace {

// Follows a custom cursor from Xcursor bytes to the pixels of a recorded frame. The first tests
// hand CursorFile::parse files built in memory, good and damaged. The fixture then writes cursor
// files to a temporary folder, and CustomCursorTable loads them through a lookup from value name
// to path. The last test gives a loaded table to a Recorder running on fakes, fires its timer by
// hand and reads the cursor back from the written chunks.
TEST(CursorFileTest, TakesTheNominalSizeNearestTheWishAndUnpremultiplies) {
    const auto bytes = xcursorBytes({{16, 16, 16, 1, 2, 0xFF0000FF},
                                     {32, 32, 32, 3, 4, 0x80400000},
                                     {48, 48, 48, 5, 6, 0xFF00FF00}});
    const auto image = CursorFile::parse(bytes.data(), bytes.size(), 24);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width, 16);  // 16 and 32 are both 8 away: the first wins
    const auto big = CursorFile::parse(bytes.data(), bytes.size(), 30);
    ASSERT_TRUE(big);
    EXPECT_EQ(big->width, 32);
    EXPECT_EQ(big->hotX, 3);
    EXPECT_EQ(big->hotY, 4);
    // The file stores colour already multiplied by alpha, so red comes back as 64 * 255 / 128 =
    // 127.5, rounded up to 128.
    EXPECT_EQ(big->argb[0], 0x80800000u);  // 0x40 at alpha 0x80 is 0x80 straight
}

TEST(CursorFileTest, DamagedFilesGiveNothing) {
    const auto good = xcursorBytes({{24, 8, 8, 0, 0, 0xFFFFFFFF}});
    // The undamaged bytes must parse first; otherwise the refusals below would prove nothing about
    // the damage.
    ASSERT_TRUE(CursorFile::parse(good.data(), good.size()));
    // The cuts leave no bytes, part of the 16-byte file header, two bytes of the image chunk that
    // starts at 28, and all but the last byte of the pixels.
    for (size_t cut : {size_t(0), size_t(10), size_t(30), good.size() - 1}) {
        EXPECT_FALSE(CursorFile::parse(good.data(), cut)) << cut;
    }
    auto badMagic = good;
    badMagic[0] = 'Y';
    EXPECT_FALSE(CursorFile::parse(badMagic.data(), badMagic.size()));
    auto hugeImage = good;
    // Sixteen bytes of file header, 12 of the one contents entry and 16 of the chunk lead to the
    // width; its third byte turns 8 into 0x7F0008.
    hugeImage[16 + 12 + 16 + 2] = 0x7F;  // width field: far beyond the data
    EXPECT_FALSE(CursorFile::parse(hugeImage.data(), hugeImage.size()));
    auto farChunk = good;
    farChunk[16 + 8 + 3] = 0xFF;  // chunk position far beyond the end
    EXPECT_FALSE(CursorFile::parse(farChunk.data(), farChunk.size()));
    auto hugeToc = good;
    // The count is little-endian from byte 12, so 1 becomes 0xFF0001 entries.
    hugeToc[14] = 0xFF;  // table of contents count
    EXPECT_FALSE(CursorFile::parse(hugeToc.data(), hugeToc.size()));
    EXPECT_FALSE(CursorFile::load("/nonexistent/cursor"));
}

class CustomCursorTableTest : public ::testing::Test {
protected:
    void SetUp() override {
        writeXcursor(dir + "/arrow", {{24, 2, 2, 1, 1, 0xFFABCDEF}});
        writeXcursor(dir + "/beam", {{24, 3, 3, 0, 0, 0xFF010203}});
        std::ofstream(dir + "/broken") << "not a cursor";
    }
    // Declared before dir, which is initialised from it.
    zentrel::test::TempFolder folder;
    std::string dir = folder.text();
};

TEST_F(CustomCursorTableTest, RolesGetTheirFilesAndUnusableOnesKeepTheDisplaysCursor) {
    CustomCursorTable table;
    table.load([&](const std::string& value) -> std::optional<std::string> {
        if (value == "Arrow") return dir + "/arrow";
        if (value == "IBeam") return dir + "/beam";
        if (value == "Wait") return dir + "/broken";
        if (value == "Help") return std::string(300, 'x');  // longer than a stored path
        return std::nullopt;
    });
    EXPECT_TRUE(table.hasCustom(32512));
    EXPECT_TRUE(table.hasCustom(32513));
    EXPECT_FALSE(table.hasCustom(32514));
    EXPECT_FALSE(table.hasCustom(32651));
    ASSERT_NE(table.replacement("left_ptr"), nullptr);
    EXPECT_EQ(table.replacement("left_ptr")->argb[0], 0xFFABCDEFu);
    EXPECT_EQ(table.replacement("xterm")->width, 3);
    EXPECT_EQ(table.replacement("watch"), nullptr);
    EXPECT_EQ(table.replacement(""), nullptr);
    // A second load replaces the first one's result: with no paths given, the arrow loaded above
    // must be gone too.
    table.load([](const std::string&) { return std::nullopt; });
    EXPECT_EQ(table.replacement("left_ptr"), nullptr);
}

TEST_F(CustomCursorTableTest, RecordingsShowTheUsersArrowForTheDisplaysArrow) {
    CustomCursorTable table;
    table.load([&](const std::string& value) -> std::optional<std::string> {
        if (value == "Arrow") return dir + "/arrow";
        return std::nullopt;
    });
    FakeHost host;
    FakePlatform platform;
    FakeSettings settings;
    // The fake platform really creates this file, so the path has to lie in a writable folder.
    settings.start.aviFileName = dir + "/r.avi";
    settings.start.width = 16;
    settings.start.height = 16;
    settings.start.compressor = FourCCDib;
    CursorImage displayArrow;
    displayArrow.width = 2;
    displayArrow.height = 2;
    displayArrow.name = "left_ptr";
    displayArrow.argb.assign(4, 0xFF111111);
    platform.pointerSource.cursor = displayArrow;
    platform.pointerSource.state = PointerState{5, 5, false, false, 0};
    Recorder recorder(host, platform, settings);
    recorder.setCustomCursors(&table);
    ASSERT_TRUE(recorder.StartRecording(StartMode::Record));
    platform.timerSource.fire();
    // The tracker hands out a pointer to this very image, so the next tick sees the new name with
    // the old pixels.
    platform.pointerSource.cursor->name = "xterm";  // no custom beam: the display's own
    platform.timerSource.fire();
    recorder.StopRecording();
    // Read through the platform after the start, because createOutput puts a new log in place for
    // each recording.
    ASSERT_EQ(platform.log->chunks.size(), 2u);
    auto pixel = [&](size_t f, int x, int y) {
        uint32_t v;
        // Rows are stored bottom first, 16 * 4 = 64 bytes each; the mask then drops the fourth
        // byte.
        std::memcpy(&v, platform.log->chunks[f].data.data() + size_t(15 - y) * 64 + x * 4, 4);
        return v & 0xFFFFFF;
    };
    EXPECT_EQ(pixel(0, 4, 4), 0xABCDEFu);  // custom hot spot (1, 1)
    EXPECT_EQ(pixel(1, 5, 5), 0x111111u);
}

}  // namespace

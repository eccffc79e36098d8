// Recordings of uncompressed frames written past the page cache, from page-aligned memory with
// room around each frame, on the ext4 temporary folder and, where direct writes are refused,
// on a tmpfs and with the refusal forced: ffmpeg decodes the same frames and sound from every
// one of them as from a file written the ordinary way, the frame chunks' data lies on block
// boundaries where the writes went direct, the indexes point at the chunks, our own scanner
// reads them, and a copy cut off in the middle is repaired.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/vfs.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "AviTestStreams.h"
#include "DecoderTools.h"
#include "TempFolder.h"
#include "avi/AVIOutputFile.h"
#include "avi/AviCutFileScanner.h"
#include "avi/AviRepair.h"
#include "avi/ExistingFileIO.h"
#include "avi/SampleFileIO.h"

namespace zentrel::test {
namespace {

namespace fs = std::filesystem;

constexpr unsigned Fps = 30;
constexpr unsigned SoundRateHz = 8000;
constexpr std::uint32_t Block = SampleFileIO::DirectAlignmentBytes;
constexpr std::uint32_t Head = AVIOutputFile::InPlaceHeadRoomBytes;
constexpr std::uint32_t Tail = AVIOutputFile::InPlaceTailRoomBytes;

enum class Where { TempFolder, Tmpfs };
enum class Refusal { None, AtBegin, AtFirstWrite };
// tmpfs takes direct writes on newer kernels (as copies) and refuses them on older ones.
enum class Expect { Direct, Buffered, Either };

void expectMode(Expect expect, bool direct) {
    if (expect != Expect::Either) {
        EXPECT_EQ(direct, expect == Expect::Direct)
            << "direct writes were expected to be taken or refused";
    }
}

// Frames that reach the decoder: the writer below drops every fifth.
long codedFrames(int frames) {
    return frames - frames / 5;
}

struct DirectCase {
    const char* name;
    Where where;
    Refusal refusal;
    int width;
    int height;
    int bitCount;
    bool sound;
    Expect expect;  // whether the writes are expected to go past the cache
};

std::ostream& operator<<(std::ostream& out, const DirectCase& c) {
    return out << c.name;
}

// Frame memory as the recorder's ring keeps it: page-aligned, with room on both sides.
class RoomyFrame {
public:
    explicit RoomyFrame(std::size_t frameBytes)
        : m_frameBytes(frameBytes),
          m_memory(static_cast<unsigned char*>(
              std::aligned_alloc(Block, (Head + frameBytes + Tail + Block - 1) / Block * Block))) {}
    ~RoomyFrame() { std::free(m_memory); }
    RoomyFrame(const RoomyFrame&) = delete;
    RoomyFrame& operator=(const RoomyFrame&) = delete;
    unsigned char* data() { return m_memory + Head; }
    unsigned tailRoom() const {
        return unsigned((Head + m_frameBytes + Tail + Block - 1) / Block * Block - Head -
                        m_frameBytes);
    }

private:
    std::size_t m_frameBytes;
    unsigned char* m_memory;
};

std::uint32_t rowBytes(int width, int bitCount) {
    return std::uint32_t((width * bitCount + 31) / 32 * 4);
}

void fillFrame(unsigned char* bits, int index, std::size_t sizeBytes) {
    for (std::size_t i = 0; i < sizeBytes; ++i)
        bits[i] = static_cast<unsigned char>(i * 7 + index * 31);
}

std::string fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::uint32_t get32(const std::string& bytes, std::int64_t at) {
    std::uint32_t v = 0;
    std::memcpy(&v, bytes.data() + at, 4);
    return v;
}

// Writes `frames` frames (every fifth one a drop, an empty chunk) and odd-sized sound blocks.
// With `cutCopy`, a copy of the file is taken after `cutAfter` frames while it is still open.
struct Recording {
    int frames = 12;
    int cutAfter = -1;
    std::string cutCopy;
};

bool writeRecording(const DirectCase& c, const std::string& path, bool inPlace,
                    const Recording& how, bool* wroteDirectly) {
    SampleFileIO io(path);
    if (c.refusal == Refusal::AtBegin) io.refuseDirectWritesForTest(false);
    if (c.refusal == Refusal::AtFirstWrite) io.refuseDirectWritesForTest(true);
    AVIOutputFile file;
    // Every frame size here goes direct where it can, small ones included.
    file.setDirectWrites(inPlace, 0);
    AVIOutputFileStream* video = addVideo(file, videoFormat(c.width, c.height, c.bitCount), Fps);
    AVIOutputFileStream* audio = c.sound ? addAudio(file, audioFormat(SoundRateHz)) : nullptr;
    if (!file.openOutput(&io)) return false;
    const std::size_t frameBytes = std::size_t(rowBytes(c.width, c.bitCount)) * c.height;
    RoomyFrame frame(frameBytes);
    for (int i = 0; i < how.frames; ++i) {
        if (i % 5 == 4) {
            video->writeChunk(0, nullptr, 0, 1);
        } else {
            fillFrame(frame.data(), i, frameBytes);
            if (inPlace) {
                video->writeChunkInPlace(1, frame.data(), unsigned(frameBytes), Head,
                                         frame.tailRoom(), 1);
            } else {
                video->writeChunk(1, frame.data(), unsigned(frameBytes), 1);
            }
        }
        if (audio != nullptr) {
            const unsigned samples = SoundRateHz / Fps + (i % 2 ? 3u : 0u);
            std::vector<unsigned char> block(samples * 2);
            for (std::size_t b = 0; b < block.size(); ++b)
                block[b] = static_cast<unsigned char>(b + i);
            audio->writeChunk(1, block.data(), unsigned(block.size()), samples);
        }
        if (i + 1 == how.cutAfter) fs::copy_file(path, how.cutCopy);
    }
    *wroteDirectly = io.writesDirectly();
    file.closeOutput();
    return true;
}

// The decoded video (and sound) of a file as raw bytes.
std::string decoded(const std::string& path, const char* map, const char* format) {
    const ToolResult r =
        runTool("ffmpeg -nostdin -v error -i '" + path + "' -map " + map + " -f " + format + " -",
                path + ".err");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "") << path;
    return r.out;
}

// Our own structure checks: the scanner finds every chunk; each legacy index entry points at
// a chunk of its id and size; where the writes went direct, every frame's data begins on a
// block boundary and the padding between chunks is "JUNK".
void expectStructure(const std::string& path, int frames, bool direct) {
    ExistingFileIO in;
    ASSERT_EQ(in.open(path), ExistingFileIO::OpenResult::Opened);
    const AviCutFileScan scan = AviCutFileScanner::scan(in);
    in.close();
    ASSERT_EQ(scan.verdict, AviCutFileScan::Verdict::Closed) << scan.reason;
    const std::string bytes = fileBytes(path);
    int videoChunks = 0;
    for (const AviCutFileScan::Chunk& chunk : scan.chunks) {
        if (!scan.streams[chunk.stream].isVideo) continue;
        ++videoChunks;
        if (direct && chunk.sizeBytes > 0) {
            EXPECT_EQ((chunk.position + 8) % Block, 0) << "frame data at " << chunk.position + 8;
            // The chunk after the frame (or the index) begins on a boundary too, or after a
            // padding chunk that ends on one.
            const std::int64_t after = chunk.position + 8 + chunk.sizeBytes + (chunk.sizeBytes & 1);
            if (after % Block != 0) {
                EXPECT_EQ(get32(bytes, after), makeFourCC("JUNK"));
                EXPECT_EQ((after + 8 + get32(bytes, after + 4)) % Block, 0);
            }
        }
    }
    EXPECT_EQ(videoChunks, frames);
    // The legacy index: offsets from the "movi" FOURCC.
    const std::int64_t movi = scan.segments.front().moviPosition + 8;
    const std::int64_t idx1 = scan.segments.front().dataEnd;
    ASSERT_EQ(get32(bytes, idx1), makeFourCC("idx1"));
    const std::uint32_t entries = get32(bytes, idx1 + 4) / 16;
    EXPECT_EQ(entries, scan.chunks.size());
    for (std::uint32_t e = 0; e < entries && e < scan.chunks.size(); ++e) {
        const std::int64_t at = idx1 + 8 + 16 * std::int64_t(e);
        const std::int64_t chunk = movi + get32(bytes, at + 8);
        EXPECT_EQ(chunk, scan.chunks[e].position) << "entry " << e;
        EXPECT_EQ(get32(bytes, chunk), get32(bytes, at)) << "entry " << e;
        EXPECT_EQ(get32(bytes, chunk + 4), get32(bytes, at + 12)) << "entry " << e;
    }
}

bool isTmpfs(const std::string& folder) {
    struct statfs info {};
    return ::statfs(folder.c_str(), &info) == 0 && info.f_type == 0x01021994;
}

class DirectWrites : public ::testing::TestWithParam<DirectCase> {
protected:
    void SetUp() override {
        if (GetParam().where == Where::Tmpfs) {
            char pattern[] = "/dev/shm/zentrel-direct-XXXXXX";
            if (!isTmpfs("/dev/shm") || ::mkdtemp(pattern) == nullptr) {
                GTEST_SKIP() << "no tmpfs at /dev/shm";
            }
            m_shm = pattern;
            m_dir = m_shm;
        } else {
            m_dir = m_folder.path().string();
        }
    }
    void TearDown() override {
        std::error_code ignored;
        if (!m_shm.empty()) fs::remove_all(m_shm, ignored);
    }

    TempFolder m_folder;
    std::string m_shm;
    std::string m_dir;
};

TEST_P(DirectWrites, DecodeAsTheOrdinaryFileAndKeepTheirStructure) {
    const DirectCase& c = GetParam();
    const std::string reference = m_dir + "/reference.avi";
    const std::string path = m_dir + "/direct.avi";
    bool referenceDirect = true;
    bool direct = false;
    Recording how;
    ASSERT_TRUE(writeRecording(c, reference, false, how, &referenceDirect));
    ASSERT_TRUE(writeRecording(c, path, true, how, &direct));
    EXPECT_FALSE(referenceDirect);
    expectMode(c.expect, direct);

    const std::string want = decoded(reference, "0:v", "rawvideo");
    // Packed rows, top-down, a frame for every drop as well.
    EXPECT_EQ(want.size(), std::size_t(how.frames) * std::size_t(c.width) * std::size_t(c.height) *
                               std::size_t(c.bitCount / 8));
    EXPECT_FALSE(want.empty());
    EXPECT_TRUE(decoded(path, "0:v", "rawvideo") == want) << "decoded frames differ";
    if (c.sound) {
        const std::string sound = decoded(reference, "0:a", "s16le");
        EXPECT_FALSE(sound.empty());
        EXPECT_TRUE(decoded(path, "0:a", "s16le") == sound) << "decoded sound differs";
    }
    EXPECT_EQ(countFrames(path, "v:0"), codedFrames(how.frames));
    expectStructure(path, how.frames, direct);
}

// A copy taken while the file is open is what a recording cut off there leaves: its repair
// keeps every frame and sound block written before, and ffmpeg decodes them as the frames of
// an ordinary file of that many.
TEST_P(DirectWrites, ACutOffFileIsRepaired) {
    const DirectCase& c = GetParam();
    const std::string path = m_dir + "/direct.avi";
    const std::string cut = m_dir + "/cut.avi";
    const std::string reference = m_dir + "/reference.avi";
    Recording how;
    how.cutAfter = 7;
    how.cutCopy = cut;
    bool direct = false;
    ASSERT_TRUE(writeRecording(c, path, true, how, &direct));
    expectMode(c.expect, direct);
    Recording shorter;
    shorter.frames = how.cutAfter;
    bool referenceDirect = true;
    ASSERT_TRUE(writeRecording(c, reference, false, shorter, &referenceDirect));

    const AviRepair::Outcome outcome = AviRepair::repair(cut, 0);
    ASSERT_EQ(outcome.result, AviRepair::Result::Repaired) << outcome.message;
    EXPECT_EQ(outcome.videoFrames, how.cutAfter);
    EXPECT_EQ(countFrames(cut, "v:0"), codedFrames(how.cutAfter));
    EXPECT_TRUE(decoded(cut, "0:v", "rawvideo") == decoded(reference, "0:v", "rawvideo"));
    if (c.sound) {
        EXPECT_TRUE(decoded(cut, "0:a", "s16le") == decoded(reference, "0:a", "s16le"));
    }
    expectStructure(cut, how.cutAfter, direct);
}

INSTANTIATE_TEST_SUITE_P(
    Files, DirectWrites,
    ::testing::Values(
        // 320x240x32: every frame a whole number of blocks.
        DirectCase{"BlockSizedFramesWithSound", Where::TempFolder, Refusal::None, 320, 240, 32,
                   true, Expect::Direct},
        // 33x21x24: rows padded to 100 bytes, 2100 bytes a frame, no block multiple.
        DirectCase{"OddFramesWithSound", Where::TempFolder, Refusal::None, 33, 21, 24, true,
                   Expect::Direct},
        DirectCase{"OddFramesVideoOnly", Where::TempFolder, Refusal::None, 61, 47, 24, false,
                   Expect::Direct},
        DirectCase{"OnTmpfs", Where::Tmpfs, Refusal::None, 320, 240, 32, true, Expect::Either},
        DirectCase{"RefusedAtTheStart", Where::TempFolder, Refusal::AtBegin, 33, 21, 24, true,
                   Expect::Buffered},
        DirectCase{"RefusedAtTheFirstWrite", Where::TempFolder, Refusal::AtFirstWrite, 320, 240, 32,
                   true, Expect::Buffered}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zentrel::test

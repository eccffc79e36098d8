// A recording cut off at any moment (the writer never closed: the process was killed) is
// repaired into exactly the file a stop at its last complete chunk would have written, byte for
// byte: the same chunks in the same places, the same indexes, sizes and headers. A repair cut
// off itself is finished by the next one to the same bytes. Files that are not ours or not
// damaged are left as they are.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "AviTestStreams.h"
#include "TempFolder.h"
#include "avi/AviCutFileScanner.h"
#include "avi/AviRepair.h"
#include "avi/ExistingFileIO.h"
#include "avi/SampleFileIO.h"

namespace zentrel {
namespace {

using test::TempFolder;
namespace fs = std::filesystem;

constexpr std::int32_t KeyFrameInterval = 5;

// The file layer of a recording whose frames are too large to keep: writes above a size become
// holes in a real file, which read back as the zeros they are filled with below.
class HoleFileIO final : public IVDMediaOutputFileIO {
public:
    explicit HoleFileIO(const std::string& path)
        : m_fd(::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644)) {}
    ~HoleFileIO() override {
        if (m_fd >= 0) ::close(m_fd);
    }
    void close() override {
        ::close(m_fd);
        m_fd = -1;
    }
    void writeAt(std::int64_t position, const void* data, unsigned sizeBytes) override {
        ::lseek(m_fd, position, SEEK_SET);
        write(data, sizeBytes);
    }
    void write(const void* data, unsigned sizeBytes) override {
        if (sizeBytes > (1u << 20)) {
            ::lseek(m_fd, sizeBytes, SEEK_CUR);
            return;
        }
        if (::write(m_fd, data, sizeBytes) != static_cast<ssize_t>(sizeBytes)) {
            throw "File write failure";
        }
    }
    void truncate() override {
        if (::ftruncate(m_fd, ::lseek(m_fd, 0, SEEK_CUR)) != 0) throw "File truncate failure";
    }
    std::int64_t fileSize() override { return size(); }
    bool extendTo(std::int64_t position) override { return ::ftruncate(m_fd, position) == 0; }

private:
    std::int64_t size() const {
        struct stat s {};
        ::fstat(m_fd, &s);
        return s.st_size;
    }
    int m_fd = -1;
};

// Passes writes on until `allowed` of them have happened, then throws: a repair cut off.
class CutOffIO final : public IVDMediaOutputFileIO {
public:
    CutOffIO(IVDMediaOutputFileIO& inner, int allowed) : m_inner(inner), m_left(allowed) {}
    void close() override { m_inner.close(); }
    void writeAt(std::int64_t position, const void* data, unsigned sizeBytes) override {
        step();
        m_inner.writeAt(position, data, sizeBytes);
    }
    void write(const void* data, unsigned sizeBytes) override {
        step();
        m_inner.write(data, sizeBytes);
    }
    void truncate() override {
        step();
        m_inner.truncate();
    }
    std::int64_t fileSize() override { return m_inner.fileSize(); }
    bool extendTo(std::int64_t position) override { return m_inner.extendTo(position); }
    bool cut() const { return m_left < 0; }

private:
    void step() {
        if (--m_left < 0) throw "File write failure";
    }
    IVDMediaOutputFileIO& m_inner;
    int m_left;
};

struct Layout {
    const char* label;
    bool sound;
    bool compressed;
    unsigned frameBytes;  // of a video chunk; sizes vary around it
    int chunks;           // video and sound chunks written in all
};

void PrintTo(const Layout& l, std::ostream* os) {
    *os << l.label;
}

// One recording's chunks, in the order the recorder writes them: a frame each tick, a sound
// block every third, now and then a dropped frame (an empty chunk without the key flag).
void record(IVDMediaOutputFileIO& io, const Layout& layout, int chunks, bool close) {
    AVIOutputFile file;
    const BitmapInfoHeader format =
        test::videoFormat(64, 48, 24, layout.compressed ? makeFourCC("CRAM") : 0);
    AVIOutputFileStream* video = test::addVideo(file, format, 10);
    AVIOutputFileStream* audio =
        layout.sound ? test::addAudio(file, test::audioFormat(11025)) : nullptr;
    file.openOutput(&io);
    std::vector<unsigned char> data(layout.frameBytes + 64);
    int coded = 0;
    for (int i = 0; i < chunks; ++i) {
        for (std::size_t b = 0; b < data.size(); b += 97)
            data[b] = static_cast<unsigned char>(i + b);
        if (audio != nullptr && i % 3 == 2) {
            const unsigned bytes = 2 * (400 + i % 7);
            audio->writeChunk(1, data.data(), bytes, bytes / 2);
        } else if (i % 11 == 6) {
            video->writeChunk(0, nullptr, 0, 1);
        } else {
            const bool key = !layout.compressed || coded % KeyFrameInterval == 0;
            const unsigned bytes =
                layout.compressed ? layout.frameBytes - 37 * (i % 5) : layout.frameBytes;
            video->writeChunk(key ? 1 : 0, data.data(), bytes, 1);
            ++coded;
        }
    }
    if (close) file.closeOutput();
}

std::vector<char> bytesOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Byte for byte; the holes of files with large frames are skipped, as they read as zeros.
bool sameFiles(const std::string& a, const std::string& b) {
    if (fs::file_size(a) != fs::file_size(b)) return false;
    const std::int64_t size = static_cast<std::int64_t>(fs::file_size(a));
    const int x = ::open(a.c_str(), O_RDONLY | O_CLOEXEC);
    const int y = ::open(b.c_str(), O_RDONLY | O_CLOEXEC);
    std::vector<char> p(1 << 20), q(1 << 20);
    bool same = x >= 0 && y >= 0;
    for (std::int64_t at = 0; same && at < size;) {
        const off_t dataX = ::lseek(x, at, SEEK_DATA);
        const off_t dataY = ::lseek(y, at, SEEK_DATA);
        if (dataX < 0 && dataY < 0) break;
        const std::int64_t from = dataX < 0 ? dataY : dataY < 0 ? dataX : std::min(dataX, dataY);
        const auto count = static_cast<std::size_t>(std::min<std::int64_t>(p.size(), size - from));
        same = ::pread(x, p.data(), count, from) == static_cast<ssize_t>(count) &&
               ::pread(y, q.data(), count, from) == static_cast<ssize_t>(count) &&
               std::memcmp(p.data(), q.data(), count) == 0;
        at = from + static_cast<std::int64_t>(count);
    }
    if (x >= 0) ::close(x);
    if (y >= 0) ::close(y);
    return same;
}

void writeFile(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

class CutOffRecording : public ::testing::TestWithParam<Layout> {
protected:
    // The reference: the first `chunks` chunks and a stop. The cut-off file: the same chunks
    // and nothing more, never closed, with its reserve file beside it.
    void makeFiles(int chunks, bool reference = true) {
        const Layout& layout = GetParam();
        if (big()) {
            if (reference) {
                HoleFileIO closedIo(closed);
                record(closedIo, layout, chunks, true);
            }
            HoleFileIO cutIo(cut);
            record(cutIo, layout, chunks, false);
        } else {
            if (reference) {
                SampleFileIO closedIo(closed);
                record(closedIo, layout, chunks, true);
            }
            SampleFileIO cutIo(cut);
            record(cutIo, layout, chunks, false);
        }
        writeFile(AviRepair::reserveFileOf(cut), std::string(1000, '\0'));
    }
    bool big() const { return GetParam().frameBytes > (1u << 20); }

    TempFolder folder;
    std::string closed = (folder / "closed.avi").string();
    std::string cut = (folder / "cut.avi").string();
};

TEST_P(CutOffRecording, IsRepairedIntoWhatAStopWouldHaveWritten) {
    const Layout& layout = GetParam();
    // The edges, and a few moments chosen afresh each run (the seed is in the trace).
    const auto seed = static_cast<unsigned>(std::random_device{}());
    std::mt19937 pick(seed);
    std::vector<int> moments{0, 1, layout.chunks / 2, layout.chunks};
    for (int i = 0; i < 3; ++i) {
        moments.push_back(std::uniform_int_distribution<int>(2, layout.chunks - 1)(pick));
    }
    for (const int chunks : moments) {
        SCOPED_TRACE("after " + std::to_string(chunks) + " chunks (seed " + std::to_string(seed) +
                     ")");
        makeFiles(chunks);
        ASSERT_FALSE(sameFiles(cut, closed));
        const AviRepair::Outcome outcome = AviRepair::repair(cut, KeyFrameInterval);
        EXPECT_EQ(outcome.result, AviRepair::Result::Repaired) << outcome.message;
        EXPECT_TRUE(sameFiles(cut, closed));
        EXPECT_FALSE(fs::exists(AviRepair::reserveFileOf(cut)));
        // A second repair finds nothing to do and changes nothing.
        EXPECT_EQ(AviRepair::repair(cut, KeyFrameInterval).result, AviRepair::Result::NotDamaged);
        EXPECT_TRUE(sameFiles(cut, closed));
    }
}

// The last chunk's data never fully reached the disk: the chunks before it are kept, as a
// stop before it would have.
TEST_P(CutOffRecording, ATornLastChunkIsLeftOut) {
    const Layout& layout = GetParam();
    if (big()) GTEST_SKIP() << "holes read as complete chunks";
    const int chunks = layout.chunks / 2;
    makeFiles(chunks);
    {
        SampleFileIO longer(cut);
        record(longer, layout, chunks + 1, false);
    }
    // The preallocated tail is gone too (a power loss), and the chunk is cut in its middle.
    ExistingFileIO probe;
    ASSERT_EQ(probe.open(cut), ExistingFileIO::OpenResult::Opened);
    const AviCutFileScan whole = AviCutFileScanner::scan(probe);
    ASSERT_EQ(whole.chunks.size(), static_cast<std::size_t>(chunks + 1));
    const AviCutFileScan::Chunk last = whole.chunks.back();
    probe.close();
    fs::resize_file(cut, static_cast<std::uintmax_t>(last.position + 8 + last.sizeBytes / 2));
    EXPECT_EQ(AviRepair::repair(cut, KeyFrameInterval).result, AviRepair::Result::Repaired);
    EXPECT_TRUE(sameFiles(cut, closed));
}

// A repair cut off after any of its writes leaves a file that a second repair finishes into
// the same bytes.
TEST_P(CutOffRecording, ARepairCutOffAnywhereIsFinishedByTheNext) {
    const Layout& layout = GetParam();
    const int chunks = layout.chunks;
    for (int allowed = 0;; ++allowed) {
        SCOPED_TRACE("repair cut after " + std::to_string(allowed) + " writes");
        makeFiles(chunks, allowed == 0);
        bool wasCut = false;
        {
            ExistingFileIO file;
            ASSERT_EQ(file.open(cut), ExistingFileIO::OpenResult::Opened);
            const AviCutFileScan scan = AviCutFileScanner::scan(file);
            ASSERT_EQ(scan.verdict, AviCutFileScan::Verdict::CutOff);
            CutOffIO cutOff(file, allowed);
            try {
                AviRepair::rebuild(scan, file, cutOff, KeyFrameInterval);
            } catch (const char*) {
            }
            wasCut = cutOff.cut();
        }
        const AviRepair::Outcome outcome = AviRepair::repair(cut, KeyFrameInterval);
        EXPECT_NE(outcome.result, AviRepair::Result::NotOurs) << outcome.message;
        EXPECT_TRUE(sameFiles(cut, closed));
        EXPECT_FALSE(fs::exists(AviRepair::reserveFileOf(cut)));
        if (!wasCut || HasFailure()) break;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Recordings, CutOffRecording,
    ::testing::Values(Layout{"VideoOnly", false, false, 64 * 48 * 3, 40},
                      Layout{"WithSound", true, false, 64 * 48 * 3, 60},
                      Layout{"CompressedWithSound", true, true, 3001, 60},
                      // 64 MiB frames: past the first segment limit into AVIX segments.
                      Layout{"PastTheFirstSegment", true, false, 64u << 20, 60}),
    [](const auto& info) { return std::string(info.param.label); });

// The first segment's index is written when the second segment begins; a cut between the two
// leaves an index and no second segment, as a stop before that chunk would not have.
TEST(CutOffRecordingAtASegmentSwitch, IsRepairedIntoTheSingleSegmentAStopWouldHaveWritten) {
    TempFolder folder;
    const Layout layout{"switch", true, false, 64u << 20, 100};
    // Find the chunk that began the second segment.
    std::string probePath = (folder / "probe.avi").string();
    {
        HoleFileIO io(probePath);
        record(io, layout, 60, false);
    }
    ExistingFileIO probe;
    ASSERT_EQ(probe.open(probePath), ExistingFileIO::OpenResult::Opened);
    const AviCutFileScan scan = AviCutFileScanner::scan(probe);
    ASSERT_GE(scan.segments.size(), 2u);
    std::size_t firstOfSecond = 0;
    while (scan.chunks[firstOfSecond].position < scan.segments[1].riffPosition) ++firstOfSecond;
    const std::int64_t indexAt = scan.segments[0].dataEnd;
    const std::int64_t secondAt = scan.segments[1].riffPosition;
    probe.close();

    const std::string closed = (folder / "closed.avi").string();
    {
        HoleFileIO io(closed);
        record(io, layout, static_cast<int>(firstOfSecond), true);
    }
    // Cut in the index, right after it, and after the new segment's headers.
    for (const std::int64_t cutAt : {indexAt + 8 + 40, secondAt, secondAt + 24}) {
        SCOPED_TRACE(cutAt);
        const std::string cut = (folder / "cut.avi").string();
        {
            HoleFileIO io(cut);
            record(io, layout, static_cast<int>(firstOfSecond) + 1, false);
        }
        // Everything from the cut on is the zeros of the reserved tail.
        const auto size = fs::file_size(cut);
        fs::resize_file(cut, static_cast<std::uintmax_t>(cutAt));
        fs::resize_file(cut, size);
        EXPECT_EQ(AviRepair::repair(cut, KeyFrameInterval).result, AviRepair::Result::Repaired);
        EXPECT_TRUE(sameFiles(cut, closed));
    }
}

TEST(AviRepairRefuses, FilesThatAreNotOursAreLeftUntouched) {
    TempFolder folder;
    const std::string riffWave = std::string("RIFF\x24\0\0\0WAVEfmt ", 16) + std::string(28, 'x');
    const std::string path = (folder / "other.avi").string();
    for (const std::string& content :
         {std::string("hello"), riffWave, std::string(), std::string(20000, '\0')}) {
        writeFile(path, content);
        const AviRepair::Outcome outcome = AviRepair::repair(path, KeyFrameInterval);
        EXPECT_EQ(outcome.result, AviRepair::Result::NotOurs);
        EXPECT_NE(outcome.message.find(path), std::string::npos);
        EXPECT_EQ(bytesOf(path), std::vector<char>(content.begin(), content.end()));
    }
    EXPECT_EQ(AviRepair::repair((folder / "missing.avi").string(), 5).result,
              AviRepair::Result::Failed);
}

TEST(AviRepairRefuses, AFileBeingRecordedIsLeftAlone) {
    TempFolder folder;
    const std::string path = (folder / "live.avi").string();
    SampleFileIO live(path);
    record(live, Layout{"live", false, false, 1000, 5}, 5, false);
    const auto before = bytesOf(path);
    EXPECT_EQ(AviRepair::repair(path, KeyFrameInterval).result, AviRepair::Result::Busy);
    EXPECT_EQ(bytesOf(path), before);
}

}  // namespace
}  // namespace zentrel

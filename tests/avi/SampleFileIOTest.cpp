// The POSIX file layer on real files in a private temporary folder.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "TempFolder.h"
#include "avi/SampleFileIO.h"

namespace zentrel::test {
namespace {

std::string contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string thrownText(auto&& operation) {
    try {
        operation();
    } catch (const char* text) {
        return text;
    }
    return "";
}

class SampleFileIOTest : public ::testing::Test {
protected:
    TempFolder m_folder;
    std::string m_path = (m_folder / "out.avi").string();
};

TEST_F(SampleFileIOTest, WritesGoInSequenceAndWriteAtMovesThePointer) {
    SampleFileIO io(m_path);
    io.write("abcdef", 6);
    io.write(nullptr, 0);
    EXPECT_EQ(io.fileSize(), 6);
    io.writeAt(2, "XY", 2);
    io.write("Z", 1);
    io.close();
    EXPECT_EQ(contents(m_path), "abXYZf");
}

TEST_F(SampleFileIOTest, ExtendToChangesTheLengthButNotThePointer) {
    SampleFileIO io(m_path);
    io.write("0123456789", 10);
    ASSERT_TRUE(io.extendTo(1 << 20));
    EXPECT_EQ(io.fileSize(), 1 << 20);
    struct stat status {};
    ASSERT_EQ(::stat(m_path.c_str(), &status), 0);
    // Space is reserved where the file system can, not left as a hole.
    EXPECT_GE(status.st_blocks * 512, (1 << 20) - 4096);
    io.write("A", 1);  // lands right after the first ten bytes
    ASSERT_TRUE(io.extendTo(4));
    EXPECT_EQ(io.fileSize(), 4);
    io.write("B", 1);  // the pointer stayed at 11, past the new end
    io.close();
    const std::string data = contents(m_path);
    ASSERT_EQ(data.size(), 12u);
    EXPECT_EQ(data.substr(0, 4), "0123");
    EXPECT_EQ(data.substr(4, 7), std::string(7, '\0'));
    EXPECT_EQ(data[11], 'B');
}

TEST_F(SampleFileIOTest, TruncateEndsTheFileAtThePointer) {
    SampleFileIO io(m_path);
    io.write("abcdef", 6);
    ASSERT_TRUE(io.extendTo(8192));
    io.truncate();
    EXPECT_EQ(io.fileSize(), 6);
    io.writeAt(1, "B", 1);
    io.truncate();
    io.close();
    EXPECT_EQ(contents(m_path), "aB");
}

TEST_F(SampleFileIOTest, ReplacesAnExistingFile) {
    std::ofstream(m_path) << "an older recording";
    SampleFileIO io(m_path);
    io.write("new", 3);
    io.close();
    EXPECT_EQ(contents(m_path), "new");
}

TEST_F(SampleFileIOTest, MissingFolderOrFolderPathFailsToOpen) {
    EXPECT_EQ(thrownText([&] { SampleFileIO io((m_folder / "no-such-folder/out.avi").string()); }),
              "File open failure");
    EXPECT_EQ(thrownText([&] { SampleFileIO io(m_folder.path().string()); }), "File open failure");
}

TEST_F(SampleFileIOTest, FileBeingWrittenCanNeitherBeOpenedNorEmptiedByASecondWriter) {
    auto first = std::make_unique<SampleFileIO>(m_path);
    first->write("recording", 9);
    EXPECT_EQ(thrownText([&] { SampleFileIO second(m_path); }), "File open failure");
    EXPECT_EQ(contents(m_path), "recording");
    first->close();
    first.reset();
    SampleFileIO third(m_path);
    EXPECT_EQ(third.fileSize(), 0);
}

TEST_F(SampleFileIOTest, ClosedFileRefusesFurtherWork) {
    {
        SampleFileIO io(m_path);
        io.write("x", 1);
        io.close();
        EXPECT_EQ(thrownText([&] { io.write("y", 1); }), "File write failure");
        EXPECT_EQ(thrownText([&] { io.writeAt(0, "y", 1); }), "File write failure");
        EXPECT_EQ(thrownText([&] { io.truncate(); }), "File truncate failure");
        EXPECT_EQ(thrownText([&] { io.fileSize(); }), "File size failure");
        EXPECT_FALSE(io.extendTo(10));
    }  // the destructor has nothing left to close
    EXPECT_EQ(contents(m_path), "x");
}

// A volume that fills up, simulated by a file size limit in a child process.
TEST_F(SampleFileIOTest, FullVolumeFailsTheWriteAndTheExtensionWithoutASignal) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{4096, 4096};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        int result = 0;
        try {
            SampleFileIO io(m_path);
            if (io.extendTo(8192)) result |= 1;
            if (!io.extendTo(4096)) result |= 2;
            const std::string block(3000, 'z');
            io.write(block.data(), 3000);
            if (thrownText([&] { io.write(block.data(), 3000); }) != "File write failure")
                result |= 4;
            io.close();
        } catch (...) {
            result |= 8;
        }
        ::_exit(result);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// The same sequence of writes in every mode the file can be in: what reaches the file is the
// bytes in order, whatever went past the cache, rested on it or was refused. Frames written
// in place come from aligned memory with room, framed so that they begin on a block edge
// whenever the file asks for an alignment.
enum class DirectMode { Ordinary, Direct, RestingEveryFrame, RefusedAtBegin, RefusedAtFirstWrite };

struct ModeCase {
    const char* name;
    DirectMode mode;
};

class SampleFileIOModes : public SampleFileIOTest,
                          public ::testing::WithParamInterface<ModeCase> {};

TEST_P(SampleFileIOModes, KeepEveryByteInOrder) {
    const DirectMode mode = GetParam().mode;
    constexpr std::uint32_t Block = SampleFileIO::DirectAlignmentBytes;
    constexpr std::size_t Room = 2 * Block;
    constexpr std::size_t FrameBytes = 3 * Block + 100;
    struct Free {
        void operator()(unsigned char* p) const { std::free(p); }
    };
    // aligned_alloc takes whole multiples of the alignment only.
    constexpr std::size_t MemoryBytes = (Room + FrameBytes + Room + Block - 1) / Block * Block;
    std::unique_ptr<unsigned char, Free> memory(
        static_cast<unsigned char*>(std::aligned_alloc(Block, MemoryBytes)));
    std::string want;
    {
        SampleFileIO io(m_path);
        if (mode == DirectMode::RefusedAtBegin) io.refuseDirectWritesForTest(false);
        if (mode == DirectMode::RefusedAtFirstWrite) io.refuseDirectWritesForTest(true);
        // A period of 1 µs: every frame is late, so the file rests on the cache after the
        // first few and comes back after each stretch.
        const bool began = mode != DirectMode::Ordinary &&
                           io.beginDirectWrites(mode == DirectMode::RestingEveryFrame ? 1 : 0);
        EXPECT_EQ(began, mode == DirectMode::Direct || mode == DirectMode::RestingEveryFrame ||
                             mode == DirectMode::RefusedAtFirstWrite);
        const auto put = [&](const std::string& bytes) {
            io.write(bytes.data(), unsigned(bytes.size()));
            want += bytes;
        };
        put(std::string(10000, 'h'));  // a header over two blocks
        for (int i = 0; i < 70; ++i) {
            put(std::string(size_t(37 + i), char('a' + i % 26)));  // a sound block
            // The frame goes where its data lines up with the file position, as the writer
            // arranges it; its bytes are whatever the writer framed around them.
            const std::uint32_t alignment = io.directAlignment();
            const std::size_t misalign = alignment ? want.size() % alignment : 0;
            unsigned char* frame = memory.get() + Room + misalign;
            for (std::size_t b = 0; b < FrameBytes; ++b)
                frame[b] = static_cast<unsigned char>(b + i);
            io.writeFramed(frame, unsigned(FrameBytes), unsigned(Room + misalign));
            want.append(reinterpret_cast<const char*>(frame), FrameBytes);
        }
        if (mode == DirectMode::RestingEveryFrame) {
            EXPECT_GT(io.cachedFrames(), 0);
        }
        EXPECT_EQ(io.writesDirectly(),
                  mode == DirectMode::Direct || mode == DirectMode::RestingEveryFrame);
        // A chunk taken back, then written again shorter; the close's patches.
        const std::int64_t back = std::int64_t(want.size()) - 150;
        io.writeAt(back, nullptr, 0);
        want.resize(size_t(back));
        put("tail");
        // The close goes on with ordinary writes: its index follows the last chunk.
        io.endDirectWrites();
        EXPECT_FALSE(io.writesDirectly());
        put(std::string(5000, 'i'));
        io.truncate();
        io.writeAt(3, "PATCH", 5);
        want.replace(3, 5, "PATCH");
        io.close();
    }
    const std::string got = contents(m_path);
    ASSERT_EQ(got.size(), want.size());
    EXPECT_TRUE(got == want);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, SampleFileIOModes,
    ::testing::Values(ModeCase{"Ordinary", DirectMode::Ordinary},
                      ModeCase{"Direct", DirectMode::Direct},
                      ModeCase{"RestingEveryFrame", DirectMode::RestingEveryFrame},
                      ModeCase{"RefusedAtBegin", DirectMode::RefusedAtBegin},
                      ModeCase{"RefusedAtFirstWrite", DirectMode::RefusedAtFirstWrite}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zentrel::test

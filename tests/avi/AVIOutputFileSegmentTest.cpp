// OpenDML segments, super and standard indexes, and the writer's own errors,
// on an in-memory file that keeps headers and indexes but not the bulk data.

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "AviTestStreams.h"
#include "SparseFileIO.h"
#include "avi/AVIOutputFile.h"

namespace zentrel::test {
namespace {

constexpr unsigned FrameBytes = 64u << 20;  // large enough to reach the limits quickly
constexpr unsigned SoundBytes = 1000;

const std::vector<char>& frameData() {
    static const std::vector<char> data(FrameBytes, 0x5A);
    return data;
}

struct Chunk {
    std::int64_t position;  // of the chunk header
    std::string id;
    std::uint32_t size;
};

// The chunks of a "movi" list as they lie in the file, fillers skipped.
std::vector<Chunk> walkMovi(const SparseFileIO& io, std::int64_t moviList) {
    std::vector<Chunk> chunks;
    const std::int64_t end = moviList + 8 + io.u32(moviList + 4);
    for (std::int64_t p = moviList + 12; p < end;) {
        const Chunk c{p, io.fourcc(p), io.u32(p + 4)};
        if (c.id != "JUNK") chunks.push_back(c);
        p += 8 + c.size + (c.size & 1);
    }
    return chunks;
}

// The standard indexes of a stream, read through its super index, as chunks.
struct IndexedChunks {
    std::vector<Chunk> chunks;
    std::vector<std::uint32_t> durations;
    std::vector<std::uint32_t> entriesPerIndex;
};

IndexedChunks readIndexes(const SparseFileIO& io, std::int64_t superIndex, const char* chunkId) {
    IndexedChunks result;
    EXPECT_EQ(io.fourcc(superIndex), "indx");
    EXPECT_EQ(io.u16(superIndex + 8), 4);
    EXPECT_EQ(io.fourcc(superIndex + 16), chunkId);
    const std::uint32_t inUse = io.u32(superIndex + 12);
    for (std::uint32_t i = 0; i < inUse; ++i) {
        const std::int64_t entry = superIndex + 32 + 16 * i;
        const auto ix = static_cast<std::int64_t>(io.u64(entry));
        const std::uint32_t n = io.u32(ix + 12);
        EXPECT_EQ(io.fourcc(ix).substr(0, 2), "ix");
        EXPECT_EQ(io.fourcc(ix).substr(2), std::string(chunkId).substr(0, 2));
        EXPECT_EQ(io.u32(ix + 4), 8 * n + 24);
        EXPECT_EQ(io.u32(entry + 8), 8 * n + 32);
        EXPECT_EQ(io.u16(ix + 8), 2);
        EXPECT_EQ(io.read(ix + 11, 1)[0], 1);
        EXPECT_EQ(io.fourcc(ix + 16), chunkId);
        const auto base = static_cast<std::int64_t>(io.u64(ix + 20));
        for (std::uint32_t k = 0; k < n; ++k) {
            const std::int64_t data = base + io.u32(ix + 32 + 8 * k);
            result.chunks.push_back({data - 8, io.fourcc(data - 8), io.u32(ix + 36 + 8 * k)});
        }
        result.durations.push_back(io.u32(entry + 12));
        result.entriesPerIndex.push_back(n);
    }
    return result;
}

// Header offsets with a 40-byte video format then an 18-byte sound format and
// S super index entries.
struct TwoStreamHeader {
    std::int64_t videoIndex;
    std::int64_t audioIndex;
    std::int64_t dmlh;
    explicit TwoStreamHeader(int s)
        : videoIndex(212), audioIndex(212 + 16 * s + 32 + 12 + 64 + 26), dmlh(0) {
        dmlh = audioIndex + 16 * s + 32 + 12;
    }
};

class SegmentedFile : public ::testing::Test {
protected:
    // 20 frames of 64 MiB with a sound block after each: with the short first
    // segment (1008 MiB) the 16th frame starts the "AVIX" segment.
    void writeRecording(int frames) {
        m_video = addVideo(m_file, videoFormat(4096, 4096, 32), 25);
        m_audio = addAudio(m_file, audioFormat(8000));
        m_file.useShortFirstSegment();
        m_file.openOutput(&m_io);
        const std::vector<char> sound(SoundBytes, 1);
        for (int i = 0; i < frames; ++i) {
            m_video->writeChunk(1, frameData().data(), FrameBytes, 1);
            m_audio->writeChunk(1, sound.data(), SoundBytes, SoundBytes / 2);
        }
    }

    SparseFileIO m_io;
    AVIOutputFile m_file;
    AVIOutputFileStream* m_video = nullptr;
    AVIOutputFileStream* m_audio = nullptr;
};

TEST_F(SegmentedFile, DataPastTheFirstLimitGoesToAvixWithIndexesAfterTheLastSegment) {
    m_file.setIndexCapacity(16, 4);
    writeRecording(20);
    m_file.closeOutput();
    const TwoStreamHeader header(16);

    // First segment: 15 frames and 15 sound blocks, closed by "idx1".
    const std::int64_t movi0 = 8192;
    ASSERT_EQ(m_io.fourcc(movi0 + 8), "movi");
    const std::vector<Chunk> first = walkMovi(m_io, movi0);
    ASSERT_EQ(first.size(), 30u);
    const std::int64_t idx1 = movi0 + 8 + m_io.u32(movi0 + 4);
    ASSERT_EQ(m_io.fourcc(idx1), "idx1");
    EXPECT_EQ(m_io.u32(idx1 + 4), 30u * 16);
    const std::int64_t riff1 = idx1 + 8 + 30 * 16;
    EXPECT_EQ(m_io.u32(4), static_cast<std::uint32_t>(riff1 - 8));

    // Second segment: "RIFF" "AVIX" "LIST" "movi" and the remaining 5 pairs.
    ASSERT_EQ(m_io.fourcc(riff1), "RIFF");
    EXPECT_EQ(m_io.fourcc(riff1 + 8), "AVIX");
    EXPECT_EQ(m_io.fourcc(riff1 + 12), "LIST");
    EXPECT_EQ(m_io.fourcc(riff1 + 20), "movi");
    const std::vector<Chunk> second = walkMovi(m_io, riff1 + 12);
    ASSERT_EQ(second.size(), 10u);
    const std::int64_t segmentEnd = riff1 + 8 + m_io.u32(riff1 + 4);
    EXPECT_EQ(segmentEnd, riff1 + 12 + 8 + m_io.u32(riff1 + 16));

    // Frame counts: the main header counts the first segment, "dmlh" all.
    EXPECT_EQ(m_io.u32(32 + 16), 15u);
    EXPECT_EQ(m_io.u32(header.dmlh + 8), 20u);

    // Standard indexes follow the last segment and list every chunk.
    std::vector<Chunk> all = first;
    all.insert(all.end(), second.begin(), second.end());
    const IndexedChunks video = readIndexes(m_io, header.videoIndex, "00db");
    const IndexedChunks audio = readIndexes(m_io, header.audioIndex, "01wb");
    ASSERT_EQ(video.chunks.size(), 20u);
    ASSERT_EQ(audio.chunks.size(), 20u);
    for (int i = 0; i < 20; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(video.chunks[i].position, all[2 * i].position);
        EXPECT_EQ(video.chunks[i].id, "00db");
        EXPECT_EQ(video.chunks[i].size, FrameBytes);
        EXPECT_EQ(audio.chunks[i].position, all[2 * i + 1].position);
        EXPECT_EQ(audio.chunks[i].id, "01wb");
        EXPECT_EQ(audio.chunks[i].size, SoundBytes);
    }
    // Four chunks per index: durations are chunks for video (sample size 0)
    // and bytes over the sample size for sound.
    EXPECT_EQ(video.durations, (std::vector<std::uint32_t>(5, 4)));
    EXPECT_EQ(audio.durations, (std::vector<std::uint32_t>(5, 4 * SoundBytes / 2)));
    EXPECT_GE(static_cast<std::int64_t>(m_io.u64(header.videoIndex + 32)), segmentEnd);
    EXPECT_EQ(m_io.u64(header.videoIndex + 32 + 16 * 5), 0u);  // unused entries stay zero
    EXPECT_EQ(m_io.size(), static_cast<std::int64_t>(m_io.u64(header.audioIndex + 32 + 16 * 4)) +
                               m_io.u32(header.audioIndex + 32 + 16 * 4 + 8));
}

// Frames written in place where the file layer wants aligned writes: across the segment
// change every frame's data still begins on a block edge, padding chunks sit between the
// chunks, and the standard indexes, the legacy index and the segment sizes still agree with
// where the chunks lie.
TEST_F(SegmentedFile, FramesWrittenInPlaceStayAlignedAcrossSegmentsAndTheIndexesFindThem) {
    constexpr std::uint32_t Block = 4096;
    constexpr std::uint32_t Room = AVIOutputFile::InPlaceHeadRoomBytes;
    constexpr unsigned OddFrameBytes = FrameBytes - 2 * Block - 6;  // no block multiple
    struct Free {
        void operator()(unsigned char* p) const { std::free(p); }
    };
    const std::unique_ptr<unsigned char, Free> memory(static_cast<unsigned char*>(
        std::aligned_alloc(Block, Room + FrameBytes + AVIOutputFile::InPlaceTailRoomBytes)));
    m_io.setDirectAlignment(Block);
    m_file.setIndexCapacity(16, 4);
    m_video = addVideo(m_file, videoFormat(4096, 4096, 32), 25);
    m_audio = addAudio(m_file, audioFormat(8000));
    m_file.useShortFirstSegment();
    m_file.openOutput(&m_io);
    const std::vector<char> sound(SoundBytes + 1, 1);
    for (int i = 0; i < 20; ++i) {
        m_video->writeChunkInPlace(1, memory.get() + Room, OddFrameBytes, Room,
                                   FrameBytes - OddFrameBytes + AVIOutputFile::InPlaceTailRoomBytes,
                                   1);
        // Odd sound blocks leave the position anywhere in a block.
        m_audio->writeChunk(1, sound.data(), SoundBytes + (i % 2 ? 1 : 0), 1);
    }
    m_file.closeOutput();
    const TwoStreamHeader header(16);

    const std::int64_t movi0 = 8192;
    const std::vector<Chunk> first = walkMovi(m_io, movi0);
    const std::int64_t idx1 = movi0 + 8 + m_io.u32(movi0 + 4);
    ASSERT_EQ(m_io.fourcc(idx1), "idx1");
    const std::uint32_t legacyEntries = m_io.u32(idx1 + 4) / 16;
    ASSERT_EQ(legacyEntries, first.size());
    for (std::uint32_t e = 0; e < legacyEntries; ++e) {
        EXPECT_EQ(movi0 + 8 + m_io.u32(idx1 + 8 + 16 * e + 8), first[e].position) << e;
    }
    const std::int64_t riff1 = idx1 + 8 + 16 * legacyEntries;
    ASSERT_EQ(m_io.fourcc(riff1), "RIFF");
    ASSERT_EQ(m_io.fourcc(riff1 + 8), "AVIX");
    const std::vector<Chunk> second = walkMovi(m_io, riff1 + 12);
    EXPECT_EQ(riff1 + 8 + m_io.u32(riff1 + 4), riff1 + 12 + 8 + m_io.u32(riff1 + 16));
    EXPECT_GT(second.size(), 0u);

    std::vector<Chunk> all = first;
    all.insert(all.end(), second.begin(), second.end());
    ASSERT_EQ(all.size(), 40u);
    const IndexedChunks video = readIndexes(m_io, header.videoIndex, "00db");
    const IndexedChunks audio = readIndexes(m_io, header.audioIndex, "01wb");
    ASSERT_EQ(video.chunks.size(), 20u);
    ASSERT_EQ(audio.chunks.size(), 20u);
    for (int i = 0; i < 20; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(all[2 * i].id, "00db");
        EXPECT_EQ((all[2 * i].position + 8) % Block, 0);
        EXPECT_EQ(all[2 * i].size, OddFrameBytes);
        EXPECT_EQ(video.chunks[i].position, all[2 * i].position);
        EXPECT_EQ(audio.chunks[i].position, all[2 * i + 1].position);
        // The padding after the frame ends on a block edge: the sound block begins there.
        EXPECT_EQ(all[2 * i + 1].position % Block, 0);
    }
}

TEST_F(SegmentedFile, StandardIndexesNeverSpanFourGigabytes) {
    // 5 GiB of frames: with the default 8192 entries per index every chunk
    // would fall into one index; its 32-bit offsets force smaller groups.
    m_video = addVideo(m_file, videoFormat(4096, 4096, 32), 25);
    m_file.openOutput(&m_io);
    for (int i = 0; i < 80; ++i) m_video->writeChunk(i % 2, frameData().data(), FrameBytes, 1);
    m_file.closeOutput();

    const std::int64_t superIndex = 212;
    const IndexedChunks video = readIndexes(m_io, superIndex, "00db");
    ASSERT_EQ(video.chunks.size(), 80u);
    ASSERT_GE(video.entriesPerIndex.size(), 2u);
    std::size_t k = 0;
    for (std::uint32_t n : video.entriesPerIndex) {
        const std::int64_t span = video.chunks[k + n - 1].position - video.chunks[k].position;
        EXPECT_LT(span, std::int64_t{1} << 32);
        k += n;
    }
    for (std::size_t i = 0; i < video.chunks.size(); ++i) {
        EXPECT_EQ(video.chunks[i].id, "00db");
        // Bit 31 marks the frames written with flags 0.
        EXPECT_EQ(video.chunks[i].size, FrameBytes | (i % 2 ? 0u : 0x80000000u));
    }
}

TEST_F(SegmentedFile, StreamWithoutChunksGetsAnEmptySuperIndex) {
    m_video = addVideo(m_file, videoFormat(4096, 4096, 32), 25);
    m_audio = addAudio(m_file, audioFormat(8000));
    m_file.useShortFirstSegment();
    m_file.openOutput(&m_io);
    for (int i = 0; i < 17; ++i) m_video->writeChunk(1, frameData().data(), FrameBytes, 1);
    m_file.closeOutput();
    const TwoStreamHeader header(AVIOutputFile::DefaultSuperIndexEntries);
    EXPECT_EQ(readIndexes(m_io, header.videoIndex, "00db").chunks.size(), 17u);
    EXPECT_EQ(m_io.u32(header.audioIndex + 12), 0u);
    EXPECT_TRUE(readIndexes(m_io, header.audioIndex, "01wb").chunks.empty());
}

TEST_F(SegmentedFile, NonsensicalIndexCapacityIsBoundedNotObeyed) {
    // No standard index can hold less than one entry; no super index entries
    // means a file of several segments cannot be indexed (code 3).
    m_file.setIndexCapacity(-5, 0);
    writeRecording(17);
    EXPECT_EQ(m_io.u32(212 + 4), 24u);  // the placeholder of an empty super index
    EXPECT_THROW(m_file.closeOutput(), VDMediaOutputAVIFileError);
}

TEST_F(SegmentedFile, TooSmallSuperIndexThrowsCodeThreeAndLeavesPlaceholders) {
    m_file.setIndexCapacity(1, 4);
    writeRecording(20);
    try {
        m_file.closeOutput();
        FAIL() << "closeOutput accepted 5 standard indexes in a super index of 1";
    } catch (VDMediaOutputAVIFileError error) {
        EXPECT_EQ(error, VDMediaOutputAVIFileError::SuperIndexFull);
        EXPECT_EQ(static_cast<int>(error), 3);
    }
    EXPECT_EQ(m_io.closeCount(), 0);
    EXPECT_EQ(m_io.u32(4), 0u);
    EXPECT_EQ(m_io.fourcc(212), "JUNK");
    EXPECT_EQ(m_io.u32(8192 + 4), 0x7FFFFFFFu);
    // Nothing is retried: the writer is closed.
    m_file.closeOutput();
    EXPECT_EQ(m_io.closeCount(), 0);
}

TEST(AVIOutputFileLimits, FourGigabyteLimitRefusesTheChunkAndKeepsTheFileUsable) {
    SparseFileIO io;
    AVIOutputFile file;
    file.disableOpenDML();
    file.enforceFourGigabyteLimit();
    AVIOutputFileStream* video = addVideo(file, videoFormat(4096, 4096, 32), 25);
    file.openOutput(&io);
    int written = 0;
    try {
        for (; written < 100; ++written) video->writeChunk(1, frameData().data(), FrameBytes, 1);
        FAIL() << "no chunk was refused";
    } catch (VDMediaOutputAVIFileError error) {
        EXPECT_EQ(error, VDMediaOutputAVIFileError::FourGigabyteLimit);
    }
    EXPECT_EQ(written, 63);
    const std::int64_t before = io.pointer();
    EXPECT_THROW(video->writeChunk(1, frameData().data(), FrameBytes, 1),
                 VDMediaOutputAVIFileError);
    EXPECT_EQ(io.pointer(), before);
    // Small chunks still fit below the limit.
    EXPECT_EQ(video->writeChunk(1, "abcd", 4, 1), 64u);
    file.closeOutput();

    EXPECT_LT(io.size(), std::int64_t{1} << 32);
    EXPECT_EQ(io.u32(4), static_cast<std::uint32_t>(io.size() - 8));
    const std::int64_t moviSize = io.u32(8192 + 4);
    EXPECT_EQ(io.fourcc(8192 + 8 + moviSize), "idx1");
    EXPECT_EQ(io.u32(8192 + 8 + moviSize + 4), 64u * 16);
    EXPECT_EQ(io.u32(100 + 8 + 32), 64u);  // stream length without the refused frames
}

TEST(AVIOutputFileLimits, FailedExtensionThrowsCodeTwoBeforeAnyByteAndIndexesStillFit) {
    SparseFileIO io;
    io.setExtendLimit(300 << 20);
    AVIOutputFile file;
    AVIOutputFileStream* video = addVideo(file, videoFormat(4096, 4096, 32), 25);
    AVIOutputFileStream* audio = addAudio(file, audioFormat(8000));
    file.openOutput(&io);
    const std::vector<char> sound(SoundBytes, 1);
    int frames = 0;
    int blocks = 0;
    bool refused = false;
    while (!refused) {
        try {
            audio->writeChunk(1, sound.data(), SoundBytes, SoundBytes / 2);
            ++blocks;
            const std::int64_t before = io.pointer();
            const long writes = io.writeCount();
            try {
                video->writeChunk(1, frameData().data(), FrameBytes, 1);
                ++frames;
            } catch (...) {
                EXPECT_EQ(io.pointer(), before);
                EXPECT_EQ(io.writeCount(), writes);
                throw;
            }
        } catch (VDMediaOutputAVIFileError error) {
            EXPECT_EQ(error, VDMediaOutputAVIFileError::ExtensionFailed);
            refused = true;
        }
    }
    EXPECT_EQ(frames, 4);
    file.closeOutput();

    // Everything accepted is indexed, inside the space reserved before the refusal.
    EXPECT_LE(io.size(), 300 << 20);
    EXPECT_EQ(io.closeCount(), 1);
    const std::int64_t moviSize = io.u32(10240 + 4);
    const std::int64_t idx1 = 10240 + 8 + moviSize;
    ASSERT_EQ(io.fourcc(idx1), "idx1");
    EXPECT_EQ(io.u32(idx1 + 4), static_cast<std::uint32_t>(16 * (frames + blocks)));
    EXPECT_EQ(io.size(), idx1 + 8 + 16 * (frames + blocks));
}

TEST(AVIOutputFileLimits, ChunkTornByAWriteFailureIsTakenBackAndTheFileStillCloses) {
    // A file system that takes any length but runs out of room for the bytes.
    SparseFileIO io;
    io.setFailWritesFrom(100 << 20);
    AVIOutputFile file;
    AVIOutputFileStream* video = addVideo(file, videoFormat(4096, 4096, 32), 25);
    file.openOutput(&io);
    int written = 0;
    std::string text;
    try {
        for (; written < 10; ++written) video->writeChunk(1, frameData().data(), FrameBytes, 1);
    } catch (const char* thrown) {
        text = thrown;
    }
    EXPECT_EQ(text, "File write failure");
    EXPECT_EQ(written, 1);
    // Room is still there for small chunks and the indexes.
    EXPECT_EQ(video->writeChunk(1, "abcd", 4, 1), 2u);
    file.closeOutput();

    const std::vector<Chunk> chunks = walkMovi(io, 8192);
    ASSERT_EQ(chunks.size(), 2u);
    EXPECT_EQ(chunks[1].size, 4u);
    const std::int64_t idx1 = 8192 + 8 + io.u32(8192 + 4);
    ASSERT_EQ(io.fourcc(idx1), "idx1");
    EXPECT_EQ(io.u32(idx1 + 4), 2u * 16);
    EXPECT_EQ(io.u32(idx1 + 8 + 16 + 8), static_cast<std::uint32_t>(chunks[1].position - 8200));
    EXPECT_EQ(io.size(), idx1 + 8 + 2 * 16);
    EXPECT_EQ(io.u32(100 + 8 + 32), 2u);  // stream length counts only what is in the file
    EXPECT_EQ(io.closeCount(), 1);
}

TEST(AVIOutputFileLimits, ChunkTakenBackAtAnIndexBlockBoundaryKeepsLaterEntriesInPlace) {
    // The refused chunk would have been the first entry of a fresh block of
    // 1024 index entries; the chunks after it must still be indexed as written.
    SparseFileIO io;
    AVIOutputFile file;
    AVIOutputFileStream* video = addVideo(file, videoFormat(64, 64, 32), 25);
    file.openOutput(&io);
    constexpr int BlockEntries = 1024;
    for (int i = 0; i < BlockEntries; ++i) video->writeChunk(1, "abcd", 4, 1);
    io.setFailWritesFrom(io.pointer() + 4);
    EXPECT_THROW(video->writeChunk(1, "abcd", 4, 1), const char*);
    io.setFailWritesFrom(-1);
    video->writeChunk(0, "xy", 2, 1);
    file.closeOutput();

    const std::vector<Chunk> chunks = walkMovi(io, 8192);
    ASSERT_EQ(chunks.size(), BlockEntries + 1u);
    const std::int64_t idx1 = 8192 + 8 + io.u32(8192 + 4);
    ASSERT_EQ(io.fourcc(idx1), "idx1");
    ASSERT_EQ(io.u32(idx1 + 4), 16u * (BlockEntries + 1));
    const std::int64_t last = idx1 + 8 + 16 * BlockEntries;
    EXPECT_EQ(io.fourcc(last), "00db");
    EXPECT_EQ(io.u32(last + 4), 0u);  // not a key frame
    EXPECT_EQ(io.u32(last + 8), static_cast<std::uint32_t>(chunks.back().position - 8200));
    EXPECT_EQ(io.u32(last + 12), 2u);
}

TEST(AVIOutputFileLimits, WithoutOpenDmlTheFileStaysOneSegment) {
    SparseFileIO io;
    AVIOutputFile file;
    file.disableOpenDML();
    AVIOutputFileStream* video = addVideo(file, videoFormat(4096, 4096, 32), 25);
    file.openOutput(&io);
    for (int i = 0; i < 40; ++i) video->writeChunk(1, frameData().data(), FrameBytes, 1);
    file.closeOutput();
    const std::vector<Chunk> chunks = walkMovi(io, 8192);
    EXPECT_EQ(chunks.size(), 40u);
    const std::int64_t idx1 = 8192 + 8 + io.u32(8192 + 4);
    EXPECT_EQ(io.fourcc(idx1), "idx1");
    EXPECT_EQ(io.size(), idx1 + 8 + 40 * 16);
}

TEST(AVIOutputFileLimits, FileIsExtendedAheadOfTheDataInEightMegabyteSteps) {
    SparseFileIO io;
    AVIOutputFile file;
    AVIOutputFileStream* video = addVideo(file, videoFormat(640, 480, 32), 25);
    file.openOutput(&io);
    const std::vector<char> frame(640 * 480 * 4, 7);
    for (int i = 0; i < 100; ++i) {
        video->writeChunk(1, frame.data(), static_cast<unsigned>(frame.size()), 1);
        ASSERT_GE(io.size(), io.pointer() + (8 << 20));
        ASSERT_EQ(io.size() % (8 << 20), 0);
    }
    // About 123 MB of data in 8 MiB steps: one extension per step, not per chunk.
    EXPECT_LE(io.extendCount(), 20);
    file.closeOutput();
    // The tail is cut off at close: the file ends with the legacy index.
    const std::int64_t idx1 = 8192 + 8 + io.u32(8192 + 4);
    EXPECT_EQ(io.fourcc(idx1), "idx1");
    EXPECT_EQ(io.size(), idx1 + 8 + 100 * 16);
}

}  // namespace
}  // namespace zentrel::test

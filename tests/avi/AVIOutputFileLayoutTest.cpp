// Byte layout of single-segment files: header, padding, chunks, legacy index.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "AviTestStreams.h"
#include "SparseFileIO.h"
#include "avi/AVIOutputFile.h"

namespace zentrel::test {
namespace {

// Offsets of a file with one uncompressed 40-byte video format, OpenDML on and
// the default 256 super index entries: strl list at 88, strh at 100, strf at
// 164, placeholder at 212 (4120 bytes of payload), odml list at 4340, dmlh at
// 4352, header length 4608, then padding up to the first "movi" at 8192.
constexpr std::int64_t StrhOffset = 100;
// The "strh" chunk before it takes 8 + 56 bytes, so 100 + 64 = 164.
constexpr std::int64_t StrfOffset = 164;
constexpr std::int64_t PlaceholderOffset = 212;
constexpr std::int64_t DmlhOffset = 4352;
constexpr std::int64_t MoviOffset = 8192;
// Skips the "LIST" tag, the list size and the "movi" type, 4 bytes each.
constexpr std::int64_t FirstChunkOffset = MoviOffset + 12;

TEST(AVIOutputFileLayout, ClosedEmptyFileHasOneSegmentWithEmptyMoviAndIndex) {
    // Declared before the writer, so it is destroyed after it, and its bytes and counters can
    // still be read once the output is closed.
    SparseFileIO io;
    AVIOutputFile file;
    addVideo(file, videoFormat(320, 240, 24), 15);
    ASSERT_TRUE(file.openOutput(&io));
    file.closeOutput();

    // With no chunks, the file ends right after the 8-byte header of an "idx1" chunk that has no
    // entries: 8192 + 12 + 8 = 8212.
    const std::int64_t length = FirstChunkOffset + 8;
    EXPECT_EQ(io.size(), length);
    EXPECT_EQ(io.closeCount(), 1);
    EXPECT_EQ(io.fourcc(0), "RIFF");
    // RIFF sizes leave out the 8 bytes of tag and size field, which is why 8 is subtracted in
    // checks of this kind.
    EXPECT_EQ(io.u32(4), length - 8);
    EXPECT_EQ(io.fourcc(8), "AVI ");
    EXPECT_EQ(io.fourcc(12), "LIST");
    // The "hdrl" size counts from offset 20 to the end of the header: 4608 - 20 = 4588.
    EXPECT_EQ(io.u32(16), 4588u);
    EXPECT_EQ(io.fourcc(20), "hdrl");
    EXPECT_EQ(io.fourcc(24), "avih");
    EXPECT_EQ(io.u32(28), 56u);
    // 1000000 / 15 is 66666.67, and the fraction is dropped.
    EXPECT_EQ(io.u32(32), 66666u);       // microseconds per frame at 15 fps
    EXPECT_EQ(io.u32(32 + 12), 0x110u);  // has index, interleaved
    EXPECT_EQ(io.u32(32 + 16), 0u);      // total frames
    EXPECT_EQ(io.u32(32 + 24), 1u);      // streams
    EXPECT_EQ(io.u32(32 + 32), 320u);
    EXPECT_EQ(io.u32(32 + 36), 240u);

    EXPECT_EQ(io.fourcc(88), "LIST");
    // Counts from the "strl" type at 96 to the "odml" list at 4340: 4340 - 96 = 4244. The
    // placeholder therefore lies inside the stream list.
    EXPECT_EQ(io.u32(92), 4244u);
    EXPECT_EQ(io.fourcc(96), "strl");
    EXPECT_EQ(io.fourcc(StrhOffset), "strh");
    EXPECT_EQ(io.fourcc(StrhOffset + 8), "vids");
    EXPECT_EQ(io.fourcc(StrfOffset), "strf");
    EXPECT_EQ(io.u32(StrfOffset + 4), 40u);
    EXPECT_EQ(io.fourcc(PlaceholderOffset), "JUNK");
    // 16 bytes for each of the 256 super index entries plus 24 fixed bytes, 4120 in all. The space
    // is reserved at open so that an index can later be put there without moving anything.
    EXPECT_EQ(io.u32(PlaceholderOffset + 4), 16u * 256 + 24);
    EXPECT_EQ(io.fourcc(4340), "LIST");
    EXPECT_EQ(io.u32(4344), 260u);
    EXPECT_EQ(io.fourcc(4348), "odml");
    EXPECT_EQ(io.fourcc(DmlhOffset), "dmlh");
    EXPECT_EQ(io.u32(DmlhOffset + 4), 248u);
    EXPECT_EQ(io.u32(DmlhOffset + 8), 0u);
    EXPECT_EQ(io.fourcc(4608), "JUNK");
    // The padding payload is the gap less its own chunk header: 8192 - 4608 - 8 = 3576.
    EXPECT_EQ(io.u32(4612), static_cast<std::uint32_t>(MoviOffset - 4608 - 8));

    EXPECT_EQ(io.fourcc(MoviOffset), "LIST");
    // Only the "movi" type itself is counted, as the list has no chunks.
    EXPECT_EQ(io.u32(MoviOffset + 4), 4u);
    EXPECT_EQ(io.fourcc(MoviOffset + 8), "movi");
    EXPECT_EQ(io.fourcc(FirstChunkOffset), "idx1");
    EXPECT_EQ(io.u32(FirstChunkOffset + 4), 0u);
}

struct PaddingCase {
    // The 96 is everything before the block's payload: 12 + 12 + 64, and 8 for the "segm" chunk
    // header.
    int segmentBlockBytes;      // tunes the header length L = 96 + n
    std::int64_t headerLength;  // L
    std::int64_t moviOffset;    // T
    // Equals T - L - 8. Zero is a valid case, a "JUNK" header with nothing after it, so the
    // absence of a chunk needs the separate value -1.
    int junkPayloadBytes;       // -1: no padding chunk
};

class HeaderPadding : public ::testing::TestWithParam<PaddingCase> {};

// Without OpenDML and without streams the header is RIFF (12), "hdrl" list
// (12), "avih" (64) and the "segm" chunk (8 + n), so n sets L exactly.
TEST_P(HeaderPadding, FirstMoviStartsAtAlignedOffsetOfAtLeast8192) {
    const PaddingCase& c = GetParam();
    SparseFileIO io;
    AVIOutputFile file;
    file.disableOpenDML();
    file.setSegmentBlock(true, nullptr, c.segmentBlockBytes);
    file.setPaddingText("Zentrel padding");
    file.openOutput(&io);
    file.closeOutput();

    // The tag is at 88 in every case, since L - 8 - n = 96 + n - 8 - n.
    EXPECT_EQ(io.fourcc(c.headerLength - 8 - c.segmentBlockBytes), "segm");
    EXPECT_EQ(io.u32(16), static_cast<std::uint32_t>(c.headerLength - 20));
    if (c.junkPayloadBytes < 0) {
        // No filler is possible only when the header already ends exactly where the list begins.
        EXPECT_EQ(c.headerLength, c.moviOffset);
    } else {
        EXPECT_EQ(io.fourcc(c.headerLength), "JUNK");
        EXPECT_EQ(io.u32(c.headerLength + 4), static_cast<std::uint32_t>(c.junkPayloadBytes));
        const std::string text = "Zentrel padding";
        const auto payload = io.read(c.headerLength + 8, text.size());
        // Limits the comparison to what fits in the padding. With a payload of 0, the bytes read
        // belong to the "movi" list, and two empty strings are compared instead.
        const std::size_t shown = std::min<std::size_t>(text.size(), c.junkPayloadBytes);
        EXPECT_EQ(std::string(payload.begin(), payload.begin() + shown), text.substr(0, shown));
    }
    EXPECT_EQ(io.fourcc(c.moviOffset), "LIST");
    EXPECT_EQ(io.fourcc(c.moviOffset + 8), "movi");
    EXPECT_EQ(io.fourcc(c.moviOffset + 12), "idx1");
}

// The cases surround the points where T changes. T is a multiple of 2048, at least 8192, and the
// gap must be either 0 or large enough for an 8-byte chunk header. L = 8184 leaves exactly 8, so
// the payload is 0. L = 10236 leaves only 4 before 10240, so the list moves on to 12288 and the
// payload is 12288 - 10236 - 8 = 2044.
INSTANTIATE_TEST_SUITE_P(Lengths, HeaderPadding,
                         ::testing::Values(PaddingCase{4, 100, 8192, 8084},
                                           PaddingCase{8088, 8184, 8192, 0},
                                           PaddingCase{8096, 8192, 8192, -1},
                                           PaddingCase{8104, 8200, 10240, 2032},
                                           PaddingCase{10144, 10240, 10240, -1},
                                           PaddingCase{10140, 10236, 12288, 2044}));

struct ChunkIdCase {
    std::uint32_t compression;
    const char* videoId;
};

class ChunkIds : public ::testing::TestWithParam<ChunkIdCase> {};

TEST_P(ChunkIds, VideoIdFollowsCompressionAndAudioIsStreamOneWb) {
    SparseFileIO io;
    AVIOutputFile file;
    // The order of adding sets the stream number in the chunk id, so video has to come first to
    // get "00" and sound "01".
    AVIOutputFileStream* video =
        addVideo(file, videoFormat(16, 16, 24, GetParam().compression), 10);
    AVIOutputFileStream* audio = addAudio(file, audioFormat(11025));
    file.openOutput(&io);
    const char frame[4] = {1, 2, 3, 4};
    video->writeChunk(1, frame, 4, 1);
    audio->writeChunk(1, frame, 4, 2);
    file.closeOutput();

    // The second stream's "strl" (4230 bytes) takes the header to 8838, so
    // the first "movi" moves up to the next multiple of 2048.
    const std::int64_t firstChunk = 10240 + 12;
    EXPECT_EQ(io.fourcc(10240 + 8), "movi");
    EXPECT_EQ(io.fourcc(firstChunk), GetParam().videoId);
    // The video chunk takes 8 + 4 bytes, an even length, so the sound chunk follows without a pad
    // byte.
    EXPECT_EQ(io.fourcc(firstChunk + 12), "01wb");
}

// Uncompressed video gets the suffix "db"; both compressed formats get "dc".
INSTANTIATE_TEST_SUITE_P(Formats, ChunkIds,
                         ::testing::Values(ChunkIdCase{BitmapRgb, "00db"},
                                           ChunkIdCase{makeFourCC("MJPG"), "00dc"},
                                           ChunkIdCase{makeFourCC("MSVC"), "00dc"}));

TEST(AVIOutputFileLayout, ChunksArePaddedToEvenOffsetsAndIndexedFromMoviFourcc) {
    SparseFileIO io;
    AVIOutputFile file;
    AVIOutputFileStream* video = addVideo(file, videoFormat(16, 16, 24), 10);
    file.openOutput(&io);
    const char data[5] = {'a', 'b', 'c', 'd', 'e'};
    // The return value is the stream length after the write, so it grows by the last argument each
    // time.
    EXPECT_EQ(video->writeChunk(1, data, 5, 1), 1u);
    // Null data is accepted with size 0. The frame still gets a chunk header, an index entry and
    // its place in the stream length.
    EXPECT_EQ(video->writeChunk(0, nullptr, 0, 1), 2u);   // a dropped frame
    EXPECT_EQ(video->writeChunk(0x101, data, 4, 1), 3u);  // low byte set: key frame
    EXPECT_EQ(video->writeChunk(0x100, data, 2, 1), 4u);  // low byte clear: not key
    file.closeOutput();

    const std::int64_t p0 = FirstChunkOffset;
    // The odd 5-byte payload is followed by one pad byte, so the next chunk starts at 8204 + 14 =
    // 8218. The chunk's size field still says 5.
    const std::int64_t p1 = p0 + 8 + 5 + 1;
    const std::int64_t p2 = p1 + 8;
    const std::int64_t p3 = p2 + 8 + 4;
    const std::int64_t end = p3 + 8 + 2;
    EXPECT_EQ(io.fourcc(p0), "00db");
    EXPECT_EQ(io.u32(p0 + 4), 5u);
    EXPECT_EQ(io.fourcc(p0 + 8), "abcd");
    EXPECT_EQ(io.read(p0 + 13, 1)[0], 0);
    EXPECT_EQ(io.fourcc(p1), "00db");
    EXPECT_EQ(io.u32(p1 + 4), 0u);
    EXPECT_EQ(io.fourcc(p2), "00db");
    EXPECT_EQ(io.fourcc(p3), "00db");
    EXPECT_EQ(io.u32(MoviOffset + 4), static_cast<std::uint32_t>(end - MoviOffset - 8));

    ASSERT_EQ(io.fourcc(end), "idx1");
    ASSERT_EQ(io.u32(end + 4), 4u * 16);
    // Flag 0x10 marks a key frame. Sizes are the unpadded ones, and the dropped frame is listed
    // with size 0 so that entries and frames stay in step.
    const struct {
        std::int64_t position;
        std::uint32_t flags;
        std::uint32_t size;
    } expected[] = {{p0, 0x10, 5}, {p1, 0, 0}, {p2, 0x10, 4}, {p3, 0, 2}};
    for (int i = 0; i < 4; ++i) {
        const std::int64_t entry = end + 8 + 16 * i;
        SCOPED_TRACE(i);
        EXPECT_EQ(io.fourcc(entry), "00db");
        EXPECT_EQ(io.u32(entry + 4), expected[i].flags);
        // Offsets count from the "movi" type at 8200 and point at the chunk header, so the first
        // entry holds 8204 - 8200 = 4.
        EXPECT_EQ(io.u32(entry + 8),
                  static_cast<std::uint32_t>(expected[i].position - MoviOffset - 8));
        EXPECT_EQ(io.u32(entry + 12), expected[i].size);
    }
    // Nothing may follow the four 16-byte entries; any space the writer reserved ahead must be
    // gone after the close.
    EXPECT_EQ(io.size(), end + 8 + 64);
    EXPECT_EQ(io.u32(4), static_cast<std::uint32_t>(io.size() - 8));

    // The final stream header: length, largest chunk; total frames in both headers.
    EXPECT_EQ(io.u32(StrhOffset + 8 + 32), 4u);
    EXPECT_EQ(io.u32(StrhOffset + 8 + 36), 5u);
    EXPECT_EQ(io.u32(32 + 16), 4u);
    EXPECT_EQ(io.u32(DmlhOffset + 8), 4u);
    // One segment: the super index placeholder stays a "JUNK" chunk.
    EXPECT_EQ(io.fourcc(PlaceholderOffset), "JUNK");
}

TEST(AVIOutputFileLayout, StreamLengthSaturatesInsteadOfWrapping) {
    SparseFileIO io;
    AVIOutputFile file;
    AVIOutputFileStream* audio = addAudio(file, audioFormat(8000));
    // Preset before opening, so that two small writes are enough to reach the 32-bit limit.
    audio->header()->length = 0xFFFFFFF0u;
    file.openOutput(&io);
    const char data[2] = {};
    // 0xFFFFFFF0 + 0x0F lands exactly on the maximum without saturating.
    EXPECT_EQ(audio->writeChunk(1, data, 2, 0x0F), 0xFFFFFFFFu);
    // A plain 32-bit addition would wrap to 0x0F here; the length has to stay at the maximum.
    EXPECT_EQ(audio->writeChunk(1, data, 2, 0x10), 0xFFFFFFFFu);
    file.closeOutput();
}

TEST(AVIOutputFileLayout, MainHeaderFlagsFollowInterleavedAndAlignedChoices) {
    // The flags add up from 0x10 for the index, present in each case, 0x100 for interleaved and
    // 0x10000 for aligned chunks.
    const struct {
        bool interleaved;
        bool aligned;
        std::uint32_t flags;
    } cases[] = {
        {true, false, 0x110}, {false, false, 0x10}, {true, true, 0x10110}, {false, true, 0x10010}};
    for (const auto& c : cases) {
        SparseFileIO io;
        AVIOutputFile file;
        file.setInterleavedFlag(c.interleaved);
        file.setAlignedChunks(c.aligned);
        file.openOutput(&io);
        file.closeOutput();
        EXPECT_EQ(io.u32(32 + 12), c.flags);
        EXPECT_EQ(io.u32(32), 0u);  // no video stream: no frame duration, no size
        EXPECT_EQ(io.u32(32 + 32), 0u);
    }
}

TEST(AVIOutputFileLayout, AlignedChunksStartOnEightByteBoundaries) {
    SparseFileIO io;
    AVIOutputFile file;
    AVIOutputFileStream* video = addVideo(file, videoFormat(16, 16, 24), 10);
    file.setAlignedChunks(true);
    file.openOutput(&io);
    std::vector<char> data(64, 'x');
    // Chunk sizes that leave every remainder 0..7 after the chunk.
    const unsigned sizes[] = {4, 1, 2, 3, 4, 5, 6, 7, 8, 0};
    for (unsigned size : sizes) video->writeChunk(1, data.data(), size, 1);
    file.closeOutput();

    // The first chunk follows the "movi" header; each later one starts at a
    // multiple of 8, with a zero byte and/or a "JUNK" filler in between.
    std::int64_t position = FirstChunkOffset;
    for (unsigned size : sizes) {
        SCOPED_TRACE(size);
        ASSERT_EQ(io.fourcc(position), "00db");
        ASSERT_EQ(io.u32(position + 4), size);
        position += 8 + size;
        const int r = static_cast<int>(position % 8);
        if (r & 1) ++position;
        // Remainder 7 needs only the pad byte to reach the boundary. The others need a filler:
        // after size 1 the pad byte leaves remainder 2, so the "JUNK" payload must leave 6 modulo
        // 8.
        if (r != 0 && r != 7) {
            ASSERT_EQ(io.fourcc(position), "JUNK");
            position += 8 + io.u32(position + 4);
        }
        ASSERT_EQ(position % 8, 0);
    }
    EXPECT_EQ(io.fourcc(position), "idx1");
    // Ten entries for ten chunks: the fillers are not indexed.
    EXPECT_EQ(io.u32(position + 4), 16u * 10);
}

TEST(AVIOutputFileLayout, SegmentBlockAndDisabledOpenDmlShapeTheHeader) {
    SparseFileIO io;
    AVIOutputFile file;
    file.disableOpenDML();
    addVideo(file, videoFormat(16, 16, 24), 10);
    // The first argument decides the leading byte of the block: false is stored as 1, true as 0,
    // as the next test shows.
    file.setSegmentBlock(false, "abc", 8);
    file.openOutput(&io);
    file.closeOutput();

    // No placeholder and no "odml" list: the "segm" chunk follows "strf".
    EXPECT_EQ(io.fourcc(StrfOffset), "strf");
    const std::int64_t segm = StrfOffset + 8 + 40;
    EXPECT_EQ(io.fourcc(segm), "segm");
    EXPECT_EQ(io.u32(segm + 4), 8u);
    const std::vector<unsigned char> block = io.read(segm + 8, 8);
    // One flag byte, the text, then zeros up to the requested 8 bytes.
    EXPECT_EQ(block, (std::vector<unsigned char>{1, 'a', 'b', 'c', 0, 0, 0, 0}));
    EXPECT_EQ(io.u32(92), static_cast<std::uint32_t>(segm - 96));  // strl list size
    EXPECT_EQ(io.fourcc(segm + 16), "JUNK");
}

TEST(AVIOutputFileLayout, SegmentBlockTextIsKeptInsideTheBlock) {
    SparseFileIO io;
    AVIOutputFile file;
    file.disableOpenDML();
    file.setSegmentBlock(true, "far too long for the block", 6);
    file.openOutput(&io);
    file.closeOutput();
    const std::int64_t segm = 88;
    EXPECT_EQ(io.u32(segm + 4), 6u);
    // The text is cut to the 5 bytes left after the flag byte, with no terminating zero, so the
    // chunk keeps its requested size.
    EXPECT_EQ(io.read(segm + 8, 6), (std::vector<unsigned char>{0, 'f', 'a', 'r', ' ', 't'}));
    EXPECT_EQ(io.fourcc(segm + 14), "JUNK");
}

TEST(AVIOutputFileLayout, SoundFormatIsRewrittenAtCloseOnlyWhenItKeptItsLength) {
    SparseFileIO io;
    AVIOutputFile file;
    AVIOutputFileStream* audio = addAudio(file, audioFormat(8000));
    file.openOutput(&io);
    WAVEFORMATEX changed = audioFormat(22050);
    // Set after the header was written, so the new rate can reach the file only through the
    // rewrite at close.
    audio->setFormat(&changed, sizeof(changed));
    file.closeOutput();
    // Stream 0 is sound here: strf at 164, rate at byte 4 of the format.
    EXPECT_EQ(io.u32(StrfOffset + 8 + 4), 22050u);

    SparseFileIO io2;
    AVIOutputFile file2;
    AVIOutputFileStream* audio2 = addAudio(file2, audioFormat(8000));
    file2.openOutput(&io2);
    std::vector<unsigned char> longer(40, 0xEE);
    audio2->setFormat(longer.data(), 40);
    file2.closeOutput();
    // 40 bytes would not fit the 18 reserved at open, so the original format stays in the file.
    EXPECT_EQ(io2.u32(StrfOffset + 8 + 4), 8000u);
    // The placeholder follows directly at 164 + 8 + 18 = 190; a longer format written in place
    // would have destroyed this tag.
    EXPECT_EQ(io2.fourcc(StrfOffset + 8 + 18), "JUNK");
}

TEST(AVIOutputFileLayout, ClosedWriterRefusesChunksAndClosesOnlyOnce) {
    SparseFileIO io;
    AVIOutputFile file;
    AVIOutputFileStream* video = addVideo(file, videoFormat(16, 16, 24), 10);
    const char data[4] = {};
    // Writing before the output is opened throws a text, not the writer's error enum.
    EXPECT_THROW(video->writeChunk(1, data, 4, 1), const char*);
    file.openOutput(&io);
    file.closeOutput();
    // The second close must do nothing, which the close count of 1 confirms.
    file.closeOutput();
    EXPECT_EQ(io.closeCount(), 1);
    EXPECT_THROW(video->writeChunk(1, data, 4, 1), const char*);
}

}  // namespace
}  // namespace zentrel::test

#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "avi/AVIOutputFileStream.h"
#include "avi/AviTypes.h"
#include "avi/IVDMediaOutputAVIFile.h"
#include "avi/VDMediaOutputAVIFileError.h"

namespace zentrel {

// Writes an AVI file: RIFF "AVI " with the OpenDML extensions, so that a
// recording may grow past one RIFF form into "AVIX" segments. Chunks are
// appended in arrival order; the header is built in memory, written with
// placeholder sizes at open and rewritten with the final values at close.
// The file is extended well ahead of the data so that the indexes always fit,
// even when the volume fills up during the recording.
// Not thread-safe: every call comes from the recording's UI thread.
class AVIOutputFile final : public IVDMediaOutputAVIFile {
public:
    static constexpr std::uint32_t DefaultSegmentLimitBytes = 0x7F000000;
    static constexpr std::uint32_t ShortFirstSegmentLimitBytes = 0x3F000000;
    static constexpr int DefaultSuperIndexEntries = 256;
    static constexpr int DefaultEntriesPerStandardIndex = 8192;

    AVIOutputFile();
    ~AVIOutputFile() override;
    AVIOutputFile(const AVIOutputFile&) = delete;
    AVIOutputFile& operator=(const AVIOutputFile&) = delete;

    bool openOutput(IVDMediaOutputFileIO* io) override;
    void closeOutput() override;
    AVIOutputFileStream* addAudioStream() override;
    AVIOutputFileStream* addVideoStream() override;
    AVIOutputFileStream* audioStream() override { return m_firstAudio; }
    AVIOutputFileStream* videoStream() override { return m_firstVideo; }

    void disableOpenDML() override { m_openDml = false; }
    void useShortFirstSegment() override { m_firstSegmentLimit = ShortFirstSegmentLimitBytes; }
    void enforceFourGigabyteLimit() override { m_fourGigabyteLimit = true; }
    void setAlignedChunks(bool aligned) override { m_alignedChunks = aligned; }
    void setInterleavedFlag(bool interleaved) override { m_interleaved = interleaved; }
    void setSegmentBlock(bool flag, const char* text, int sizeBytes) override;
    void setPaddingText(const char* text) override;
    void setIndexCapacity(int superIndexEntries, int entriesPerStandardIndex) override;

    // Whether an uncompressed video stream may be written past the page cache, where the file
    // layer offers that (on by default), and from what frame size on: a direct write waits
    // for the disk, which pays only where the copy into the cache is the larger cost. Set
    // before openOutput.
    static constexpr std::uint32_t DefaultDirectWriteMinimumFrameBytes = 2u << 20;
    void setDirectWrites(bool allowed,
                         std::uint32_t minimumFrameBytes = DefaultDirectWriteMinimumFrameBytes) {
        m_directWritesAllowed = allowed;
        m_directWriteMinimumFrameBytes = minimumFrameBytes;
    }
    // The extra bytes a frame written in place needs around its data, for the file's framing
    // and the padding that lets it go to the disk straight from that memory.
    static constexpr std::uint32_t InPlaceHeadRoomBytes = 8192;
    static constexpr std::uint32_t InPlaceTailRoomBytes = 8192;

    // The end of the last chunk written: what the file holds so far, without the room set
    // aside after it.
    std::int64_t bytesWritten() const { return m_filePosition; }

private:
    friend class AVIOutputFileStream;
    // Puts a writer back into the state of a recording that was cut off, so that closing it
    // writes what the recording's own close would have.
    friend class AviRepair;

    static constexpr int IndexBlockEntries = 1024;

    struct IndexEntry {
        std::int64_t position;  // of the chunk's 8-byte header
        FourCC chunkId;
        std::uint32_t size;  // bit 31 set when not a key frame
    };
    static_assert(sizeof(IndexEntry) == 16);

    struct SegmentRecord {
        std::int64_t riffPosition = 0;
        std::int64_t moviPosition = 0;  // of the "LIST" header of the segment's "movi" list
        std::uint32_t riffSize = 0;
        std::uint32_t moviSize = 0;
    };

    struct StreamRecord {
        std::unique_ptr<AVIOutputFileStream> stream;
        std::int64_t largestGap = 0;
        std::int64_t lastChunkPosition = 0;
        std::int32_t chunkCount = 0;
        FourCC chunkId = 0;
        std::int32_t headerOffset = 0;
        std::int32_t formatOffset = 0;
        std::int32_t formatSizeAtOpen = 0;
        std::int32_t indexOffset = 0;
        bool isVideo = false;
    };

    // Writable memory around a chunk's data (writeChunkInPlace).
    struct Room {
        unsigned char* data;
        unsigned head;
        unsigned tail;
    };
    // How a chunk written in place is framed: a "JUNK" chunk before its header so that its data
    // begins on an aligned file offset, and one after it so that the next chunk begins on one.
    struct Framing {
        std::uint32_t headJunk = 0;  // bytes, header included; 0 or at least 8
        std::uint32_t tailJunk = 0;
    };

    unsigned writeChunk(int streamNumber, int flags, const void* data, unsigned sizeBytes,
                        unsigned samples, const Room* room = nullptr);
    void writeChunkBytes(FourCC chunkId, const void* data, unsigned sizeBytes,
                         std::uint64_t accountedBytes);
    void writeChunkInPlace(FourCC chunkId, const Room& room, unsigned sizeBytes,
                           const Framing& framing, std::uint64_t accountedBytes);
    // Whether the file layer takes a chunk with this room in place; its alignment then.
    std::uint32_t inPlaceAlignment(const Room* room, unsigned sizeBytes) const;
    static Framing framingAt(std::int64_t start, unsigned sizeBytes, std::uint32_t alignment);
    AVIOutputFileStream* addStream(bool isVideo);

    // Header buffer primitives: they write at the header cursor.
    void headerWrite(const void* data, std::size_t sizeBytes);
    void headerWrite32(std::uint32_t value) { headerWrite(&value, 4); }
    int headerOpenList(FourCC listType);
    void headerCloseList(int listStart);
    int headerChunk(FourCC id, const void* data, std::size_t sizeBytes);
    void addHeaderPadding();
    void fillMainHeader();

    void writeSequential(const void* data, unsigned sizeBytes);
    void reserveAhead(unsigned sizeBytes);
    bool extendFile(std::int64_t target);
    void beginSegment();
    void endSegment();
    void writeLegacyIndex();
    void writeStandardIndexes(StreamRecord& record);
    // Index bytes still to come when the file closes, with the chunk being written.
    std::int64_t computeIndexReserve() const;
    const IndexEntry& indexEntry(std::int32_t i) const {
        return m_indexBlocks[i / IndexBlockEntries][i % IndexBlockEntries];
    }
    std::uint32_t currentSegmentLimit() const {
        return m_completedSegments == 0 ? m_firstSegmentLimit : m_laterSegmentLimit;
    }

    IVDMediaOutputFileIO* m_io = nullptr;
    std::int64_t m_filePosition = 0;
    std::uint32_t m_segmentBytes = 0;
    std::vector<SegmentRecord> m_segments;
    std::int32_t m_completedSegments = 0;
    std::int32_t m_headerCursor = 0;
    std::int32_t m_mainHeaderOffset = 0;
    std::int32_t m_extendedHeaderOffset = 0;
    std::int32_t m_segmentBlockOffset = 0;
    std::int32_t m_superIndexEntries = DefaultSuperIndexEntries;
    std::int32_t m_entriesPerStandardIndex = DefaultEntriesPerStandardIndex;
    std::vector<std::unique_ptr<IndexEntry[]>> m_indexBlocks;
    std::int32_t m_indexEntryCount = 0;
    std::vector<unsigned char> m_header;
    std::vector<char> m_paddingText;
    AVIMainHeader m_mainHeader;
    std::uint32_t m_firstSegmentLimit = DefaultSegmentLimitBytes;
    std::uint32_t m_laterSegmentLimit = DefaultSegmentLimitBytes;
    bool m_openDml = true;
    bool m_alignedChunks = false;
    bool m_open = false;
    bool m_interleaved = true;
    std::vector<unsigned char> m_segmentBlock;
    std::int64_t m_reservedEnd = 0;
    std::vector<StreamRecord> m_streams;
    AVIOutputFileStream* m_firstVideo = nullptr;
    AVIOutputFileStream* m_firstAudio = nullptr;
    std::int64_t m_indexReserve = 0;
    bool m_fourGigabyteLimit = false;
    bool m_extensionFailed = false;
    bool m_directWritesAllowed = true;
    std::uint32_t m_directWriteMinimumFrameBytes = DefaultDirectWriteMinimumFrameBytes;
};

}  // namespace zentrel

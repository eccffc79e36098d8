#include "avi/AVIOutputFile.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>

namespace zentrel {

namespace {

constexpr std::int64_t ExtensionStepBytes = 8 * 1024 * 1024;
constexpr std::int64_t FourGigabytes = std::int64_t{1} << 32;
constexpr std::uint32_t NotKeyFrameBit = 0x80000000u;
constexpr std::uint32_t ChunkSizeMask = 0x7FFFFFFFu;
constexpr std::uint32_t FirstMoviPlaceholder = 0x7FFFFFFF;
constexpr std::uint32_t LaterSegmentPlaceholder = 0x7F000000;
// The first "movi" list starts at a multiple of 2048 no lower than this, so
// that players which expect room for the header find it.
constexpr std::int32_t MinimumHeaderBytes = 8192;
constexpr std::int32_t HeaderAlignBytes = 2048;
// The largest span a standard index can cover: its entries hold 32-bit offsets.
constexpr std::int64_t StandardIndexSpanBytes = FourGigabytes;
constexpr int MaxSuperIndexEntries = 1 << 20;

constexpr FourCC Riff = makeFourCC("RIFF");
constexpr FourCC List = makeFourCC("LIST");
constexpr FourCC Junk = makeFourCC("JUNK");

void put32(unsigned char* at, std::uint32_t value) {
    std::memcpy(at, &value, 4);
}
void put64(unsigned char* at, std::uint64_t value) {
    std::memcpy(at, &value, 8);
}
void put16(unsigned char* at, std::uint16_t value) {
    std::memcpy(at, &value, 2);
}

char hexDigit(int value) {
    return "0123456789abcdef"[value & 15];
}

// The 16·S + 24 bytes of a super index chunk after its 8-byte chunk header.
std::int32_t superIndexPayloadBytes(std::int32_t entries) {
    return 16 * entries + 24;
}

}  // namespace

AVIOutputFile::AVIOutputFile() {
    m_header.reserve(16384);
}

AVIOutputFile::~AVIOutputFile() = default;

AVIOutputFileStream* AVIOutputFile::addStream(bool isVideo) {
    StreamRecord record;
    record.stream =
        std::make_unique<AVIOutputFileStream>(*this, static_cast<int>(m_streams.size()));
    record.isVideo = isVideo;
    AVIOutputFileStream* stream = record.stream.get();
    m_streams.push_back(std::move(record));
    return stream;
}

AVIOutputFileStream* AVIOutputFile::addAudioStream() {
    AVIOutputFileStream* stream = addStream(false);
    if (m_firstAudio == nullptr) m_firstAudio = stream;
    return stream;
}

AVIOutputFileStream* AVIOutputFile::addVideoStream() {
    AVIOutputFileStream* stream = addStream(true);
    if (m_firstVideo == nullptr) m_firstVideo = stream;
    return stream;
}

void AVIOutputFile::setSegmentBlock(bool flag, const char* text, int sizeBytes) {
    const std::size_t size = static_cast<std::size_t>(std::max(sizeBytes, 1));
    m_segmentBlock.resize(size, 0);
    m_segmentBlock[0] = flag ? 0 : 1;
    if (text != nullptr) {
        // Bounded by the block, terminator included, whatever the caller passed.
        const std::size_t room = size - 1;
        const std::size_t length = std::min(std::strlen(text) + 1, room);
        std::memcpy(m_segmentBlock.data() + 1, text, length);
    }
}

void AVIOutputFile::setPaddingText(const char* text) {
    m_paddingText.clear();
    if (text != nullptr) m_paddingText.assign(text, text + std::strlen(text));
}

void AVIOutputFile::setIndexCapacity(int superIndexEntries, int entriesPerStandardIndex) {
    // At least one entry per standard index, or no chunk could ever be indexed;
    // the super index is bounded so that the header stays addressable.
    m_superIndexEntries = std::clamp(superIndexEntries, 0, MaxSuperIndexEntries);
    m_entriesPerStandardIndex = std::max(entriesPerStandardIndex, 1);
}

// ---- header buffer --------------------------------------------------------

void AVIOutputFile::headerWrite(const void* data, std::size_t sizeBytes) {
    const std::size_t end = static_cast<std::size_t>(m_headerCursor) + sizeBytes;
    if (end > m_header.size()) m_header.resize(end);
    // An empty chunk may come with no data at all; memcpy wants a valid pointer even for 0.
    if (sizeBytes != 0) std::memcpy(m_header.data() + m_headerCursor, data, sizeBytes);
    m_headerCursor = static_cast<std::int32_t>(end);
}

int AVIOutputFile::headerOpenList(FourCC listType) {
    headerWrite32(List);
    headerWrite32(0);
    headerWrite32(listType);
    return m_headerCursor;
}

void AVIOutputFile::headerCloseList(int listStart) {
    put32(m_header.data() + listStart - 8,
          static_cast<std::uint32_t>(m_headerCursor - listStart + 4));
}

int AVIOutputFile::headerChunk(FourCC id, const void* data, std::size_t sizeBytes) {
    const int start = m_headerCursor;
    headerWrite32(id);
    headerWrite32(static_cast<std::uint32_t>(sizeBytes));
    if (sizeBytes > 0) headerWrite(data, sizeBytes);
    if (sizeBytes & 1) {
        const unsigned char zero = 0;
        headerWrite(&zero, 1);
    }
    return start;
}

void AVIOutputFile::addHeaderPadding() {
    const std::int32_t length = m_headerCursor;
    if (length >= MinimumHeaderBytes && length % HeaderAlignBytes == 0) return;
    const std::int32_t aligned = (length + 8 + HeaderAlignBytes - 1) & ~(HeaderAlignBytes - 1);
    const std::int32_t target = std::max(aligned, MinimumHeaderBytes);
    const std::int32_t payload = target - length - 8;
    std::vector<unsigned char> padding(static_cast<std::size_t>(payload), 0);
    const std::size_t textBytes = std::min(m_paddingText.size(), padding.size());
    if (textBytes != 0) std::memcpy(padding.data(), m_paddingText.data(), textBytes);
    headerChunk(Junk, padding.data(), padding.size());
}

void AVIOutputFile::fillMainHeader() {
    m_mainHeader = AVIMainHeader{};
    m_mainHeader.flags = MainHeaderHasIndex;
    if (m_interleaved) m_mainHeader.flags |= MainHeaderInterleaved;
    if (m_alignedChunks) m_mainHeader.flags |= MainHeaderCaptureFile;
    m_mainHeader.streams = static_cast<std::uint32_t>(m_streams.size());
    if (m_firstVideo == nullptr) return;
    const StreamHeader& video = *m_firstVideo->header();
    // A rate of 0 would divide by zero; such a stream has no frame duration.
    if (video.rate != 0) {
        m_mainHeader.microSecPerFrame = static_cast<std::uint32_t>(
            std::uint64_t{video.scale} * 1000000u / std::uint64_t{video.rate});
    }
    if (m_firstVideo->formatSize() >= 12) {
        const auto* format = static_cast<const unsigned char*>(m_firstVideo->format());
        std::memcpy(&m_mainHeader.width, format + 4, 4);
        std::memcpy(&m_mainHeader.height, format + 8, 4);
    }
}

// ---- open ------------------------------------------------------------------

bool AVIOutputFile::openOutput(IVDMediaOutputFileIO* io) {
    m_io = io;
    m_indexBlocks.clear();
    // Room for the pointers of a quarter of a million chunks, so that writing
    // chunks allocates nothing but the index blocks themselves.
    m_indexBlocks.reserve(256);
    m_indexEntryCount = 0;
    fillMainHeader();

    m_header.clear();
    m_headerCursor = 0;
    m_filePosition = 0;
    headerWrite32(Riff);
    headerWrite32(0);
    headerWrite32(makeFourCC("AVI "));
    const int hdrl = headerOpenList(makeFourCC("hdrl"));
    m_mainHeaderOffset = headerChunk(makeFourCC("avih"), &m_mainHeader, sizeof(m_mainHeader));

    for (std::size_t i = 0; i < m_streams.size(); ++i) {
        StreamRecord& record = m_streams[i];
        AVIOutputFileStream& stream = *record.stream;
        char kind0 = 'w', kind1 = 'b';
        if (record.isVideo) {
            std::uint32_t compression = BitmapRgb;
            if (stream.formatSize() >= 20) {
                std::memcpy(&compression, static_cast<const unsigned char*>(stream.format()) + 16,
                            4);
            }
            kind0 = 'd';
            kind1 = compression == BitmapRgb ? 'b' : 'c';
        }
        record.chunkId = makeFourCC(hexDigit(static_cast<int>(i) >> 4),
                                    hexDigit(static_cast<int>(i)), kind0, kind1);
        const int strl = headerOpenList(makeFourCC("strl"));
        record.headerOffset = headerChunk(makeFourCC("strh"), stream.header(), 56);
        record.formatSizeAtOpen = stream.formatSize();
        record.formatOffset = headerChunk(makeFourCC("strf"), stream.format(),
                                          static_cast<std::size_t>(stream.formatSize()));
        if (m_openDml) {
            record.indexOffset = m_headerCursor;
            const std::int32_t payload = superIndexPayloadBytes(m_superIndexEntries);
            headerWrite32(Junk);
            headerWrite32(static_cast<std::uint32_t>(payload));
            const std::vector<unsigned char> zeros(static_cast<std::size_t>(payload), 0);
            headerWrite(zeros.data(), zeros.size());
        }
        headerCloseList(strl);
    }

    if (m_openDml) {
        const int odml = headerOpenList(makeFourCC("odml"));
        const std::array<unsigned char, 248> extended{};
        m_extendedHeaderOffset = headerChunk(makeFourCC("dmlh"), extended.data(), extended.size());
        headerCloseList(odml);
    }
    if (!m_segmentBlock.empty()) {
        m_segmentBlockOffset =
            headerChunk(makeFourCC("segm"), m_segmentBlock.data(), m_segmentBlock.size());
    }
    headerCloseList(hdrl);
    addHeaderPadding();

    // Uncompressed frames are what makes the copy into the page cache expensive: only then are
    // the writes asked to go past it. Compressed streams keep ordinary, cached writes.
    if (m_directWritesAllowed && m_firstVideo != nullptr && m_firstVideo->formatSize() >= 20) {
        const auto* format = static_cast<const unsigned char*>(m_firstVideo->format());
        std::uint32_t compression = BitmapRgb;
        std::int32_t width = 0;
        std::int32_t height = 0;
        std::uint16_t bitCount = 0;
        std::memcpy(&width, format + 4, 4);
        std::memcpy(&height, format + 8, 4);
        std::memcpy(&bitCount, format + 14, 2);
        std::memcpy(&compression, format + 16, 4);
        const std::uint64_t rowBytes = (std::uint64_t(std::max(width, 0)) * bitCount + 31) / 32 * 4;
        const std::uint64_t frameBytes = rowBytes * std::uint64_t(std::abs(std::int64_t{height}));
        const StreamHeader& video = *m_firstVideo->header();
        const std::uint64_t periodUs =
            video.rate != 0 ? std::uint64_t{video.scale} * 1000000u / video.rate : 0;
        if (compression == BitmapRgb && frameBytes >= m_directWriteMinimumFrameBytes) {
            m_io->beginDirectWrites(
                static_cast<std::uint32_t>(std::min<std::uint64_t>(periodUs, 0xFFFFFFFFu)));
        }
    }

    writeSequential(m_header.data(), static_cast<unsigned>(m_header.size()));
    beginSegment();
    m_reservedEnd = m_io->fileSize();
    m_open = true;
    return true;
}

// ---- sequential output and extension ----------------------------------------

void AVIOutputFile::writeSequential(const void* data, unsigned sizeBytes) {
    reserveAhead(sizeBytes);
    m_filePosition += sizeBytes;
    m_io->write(data, sizeBytes);
}

void AVIOutputFile::reserveAhead(unsigned sizeBytes) {
    if (!m_extensionFailed) {
        // Keep the file at least 8 MiB ahead of the data and the indexes still
        // to come, growing it in 8 MiB steps, so that the file system hands out
        // large extents and a full volume shows up before data is lost.
        const std::int64_t need = m_indexReserve + m_filePosition + sizeBytes;
        if (need > m_reservedEnd - ExtensionStepBytes) {
            const std::int64_t target =
                (need + 2 * ExtensionStepBytes - 1) / ExtensionStepBytes * ExtensionStepBytes;
            if (!extendFile(target)) m_extensionFailed = true;
        }
    }
}

bool AVIOutputFile::extendFile(std::int64_t target) {
    if (target < m_reservedEnd) return true;
    if (!m_io->extendTo(target)) return false;
    m_reservedEnd = target;
    return true;
}

// ---- segments ----------------------------------------------------------------

void AVIOutputFile::beginSegment() {
    SegmentRecord segment;
    if (m_completedSegments == 0) {
        segment.riffPosition = 0;
        segment.moviPosition = m_filePosition;
        m_segments.push_back(segment);
        const std::uint32_t words[3] = {List, FirstMoviPlaceholder, makeFourCC("movi")};
        writeSequential(words, sizeof(words));
    } else {
        segment.riffPosition = m_filePosition;
        m_segments.push_back(segment);
        const std::uint32_t words[6] = {Riff, LaterSegmentPlaceholder, makeFourCC("AVIX"),
                                        List, LaterSegmentPlaceholder, makeFourCC("movi")};
        writeSequential(words, sizeof(words));
        m_segments.back().moviPosition = m_filePosition - 12;
    }
}

void AVIOutputFile::endSegment() {
    SegmentRecord& segment = m_segments[static_cast<std::size_t>(m_completedSegments)];
    segment.moviSize = static_cast<std::uint32_t>(m_filePosition - segment.moviPosition - 8);
    if (m_completedSegments == 0) {
        if (m_firstVideo != nullptr) m_mainHeader.totalFrames = m_firstVideo->header()->length;
        writeLegacyIndex();
    }
    // The segment vector may not grow while `segment` is in use; it does not here.
    segment.riffSize = static_cast<std::uint32_t>(m_filePosition - segment.riffPosition - 8);
    ++m_completedSegments;
    m_segmentBytes = 0;
}

void AVIOutputFile::writeLegacyIndex() {
    // Built whole and written at once: one write however many chunks there are.
    std::vector<unsigned char> index(8 + 16 * static_cast<std::size_t>(m_indexEntryCount));
    put32(index.data(), makeFourCC("idx1"));
    put32(index.data() + 4, static_cast<std::uint32_t>(16 * m_indexEntryCount));
    // Offsets count from the "movi" FOURCC of the first segment.
    const std::int64_t base = m_segments[0].moviPosition + 8;
    for (std::int32_t i = 0; i < m_indexEntryCount; ++i) {
        const IndexEntry& entry = indexEntry(i);
        unsigned char* out = index.data() + 8 + 16 * static_cast<std::size_t>(i);
        put32(out, entry.chunkId);
        put32(out + 4, (entry.size & NotKeyFrameBit) ? 0 : LegacyIndexKeyFrame);
        put32(out + 8, static_cast<std::uint32_t>(entry.position - base));
        put32(out + 12, entry.size & ChunkSizeMask);
    }
    writeSequential(index.data(), static_cast<unsigned>(index.size()));
}

// ---- chunks --------------------------------------------------------------------

std::int64_t AVIOutputFile::computeIndexReserve() const {
    std::int64_t reserve = 8;
    for (const StreamRecord& s : m_streams) {
        const std::int64_t count = s.chunkCount;
        if (m_openDml && s.largestGap != 0) {
            // Chunks one standard index can span with 32-bit offsets.
            std::int64_t perIndex = std::int64_t{0xFFFFFFFF} / s.largestGap + 1;
            perIndex = std::min<std::int64_t>(perIndex, m_entriesPerStandardIndex);
            reserve += (count + perIndex - 1) / perIndex * (perIndex + 4) * 8;
            reserve += 8 * count;
        }
        // The legacy index entry of each chunk.
        reserve += 16 * count;
    }
    return reserve;
}

void AVIOutputFile::writeChunkBytes(FourCC chunkId, const void* data, unsigned sizeBytes,
                                    std::uint64_t accountedBytes) {
    const std::uint32_t chunkHeader[2] = {chunkId, sizeBytes};
    writeSequential(chunkHeader, sizeof(chunkHeader));
    m_segmentBytes += static_cast<std::uint32_t>(accountedBytes);
    if (sizeBytes > 0) writeSequential(data, sizeBytes);

    if (m_alignedChunks) {
        const int r = static_cast<int>(m_filePosition % 8);
        if (r != 0) {
            std::array<unsigned char, 16> padding{};
            unsigned length = 0;
            if (r & 1) ++length;
            if (r != 7) {
                const std::uint32_t junkSize = static_cast<std::uint32_t>((8 - r) & 6);
                put32(padding.data() + length, Junk);
                put32(padding.data() + length + 4, junkSize);
                length += 8 + junkSize;
            }
            writeSequential(padding.data(), length);
        }
    } else if (sizeBytes & 1) {
        const unsigned char zero = 0;
        writeSequential(&zero, 1);
    }
}

std::uint32_t AVIOutputFile::inPlaceAlignment(const Room* room, unsigned sizeBytes) const {
    if (room == nullptr || room->data == nullptr || sizeBytes == 0) return 0;
    const std::uint32_t alignment = m_io->directAlignment();
    // The framing needs up to two blocks in front (the bytes of the block the file position
    // is in, then a "JUNK" chunk and the chunk header) and a pad byte and up to a block and
    // a "JUNK" header behind.
    if (alignment == 0 || (alignment & (alignment - 1)) != 0 || alignment < 16 ||
        room->head < 2 * alignment || room->tail < alignment + 16 ||
        reinterpret_cast<std::uintptr_t>(room->data) % alignment != 0) {
        return 0;
    }
    return alignment;
}

AVIOutputFile::Framing AVIOutputFile::framingAt(std::int64_t start, unsigned sizeBytes,
                                                std::uint32_t alignment) {
    // A padding chunk is at least its 8-byte header; a gap of 2 to 6 bytes cannot be filled,
    // so the data moves on by a whole block then.
    const std::int64_t a = alignment;
    std::int64_t dataStart = (start + 8 + a - 1) / a * a;
    std::int64_t gap = dataStart - 8 - start;
    if (gap > 0 && gap < 8) {
        dataStart += a;
        gap += a;
    }
    const std::int64_t dataEnd = dataStart + sizeBytes + (sizeBytes & 1);
    std::int64_t tail = (dataEnd + a - 1) / a * a - dataEnd;
    if (tail > 0 && tail < 8) tail += a;
    return Framing{static_cast<std::uint32_t>(gap), static_cast<std::uint32_t>(tail)};
}

void AVIOutputFile::writeChunkInPlace(FourCC chunkId, const Room& room, unsigned sizeBytes,
                                      const Framing& framing, std::uint64_t accountedBytes) {
    unsigned char* header = room.data - 8;
    put32(header, chunkId);
    put32(header + 4, sizeBytes);
    unsigned char* from = header - framing.headJunk;
    if (framing.headJunk != 0) {
        put32(from, Junk);
        put32(from + 4, framing.headJunk - 8);
        std::memset(from + 8, 0, framing.headJunk - 8);
    }
    unsigned char* tail = room.data + sizeBytes;
    if (sizeBytes & 1) *tail++ = 0;
    if (framing.tailJunk != 0) {
        put32(tail, Junk);
        put32(tail + 4, framing.tailJunk - 8);
        std::memset(tail + 8, 0, framing.tailJunk - 8);
    }
    const unsigned total = framing.headJunk + 8 + sizeBytes + (sizeBytes & 1) + framing.tailJunk;
    m_segmentBytes += static_cast<std::uint32_t>(accountedBytes);
    reserveAhead(total);
    m_filePosition += total;
    m_io->writeFramed(from, total, room.head - 8 - framing.headJunk);
}

unsigned AVIOutputFile::writeChunk(int streamNumber, int flags, const void* data,
                                   unsigned sizeBytes, unsigned samples, const Room* room) {
    // A closed (or never opened) file has nowhere to put the chunk.
    if (!m_open) throw "File write failure";
    StreamRecord& record = m_streams[static_cast<std::size_t>(streamNumber)];
    StreamHeader& header = *record.stream->header();

    const std::uint32_t alignment = inPlaceAlignment(room, sizeBytes);
    std::uint64_t accounted = std::uint64_t{sizeBytes} + (sizeBytes & 1) + 16;
    // The framing is known only once the chunk's place is; the segment test allows for the
    // most it can be.
    const std::uint64_t framingBound = alignment != 0 ? 2 * std::uint64_t{alignment} + 16 : 0;
    const bool newSegment = m_openDml && std::uint64_t{m_segmentBytes} + accounted + framingBound >
                                             currentSegmentLimit();
    // Where the chunk goes as far as is known before the segment change (which writes the
    // legacy index first).
    const std::int64_t position = m_filePosition + (newSegment ? 24 : 0);

    // Remembered so that a refused chunk leaves no trace in the stream record.
    const std::int64_t previousGap = record.largestGap;
    const std::int64_t previousReserve = m_indexReserve;
    record.largestGap = std::max(record.largestGap,
                                 position + std::int64_t(framingBound) - record.lastChunkPosition);
    ++record.chunkCount;
    m_indexReserve = computeIndexReserve();

    const std::int64_t target =
        (position + m_indexReserve + std::int64_t{sizeBytes} + std::int64_t(framingBound) + 6166) &
        ~std::int64_t{2047};
    const auto refuse = [&](VDMediaOutputAVIFileError error) {
        record.largestGap = previousGap;
        --record.chunkCount;
        m_indexReserve = previousReserve;
        throw error;
    };
    if (m_fourGigabyteLimit && target >= FourGigabytes)
        refuse(VDMediaOutputAVIFileError::FourGigabyteLimit);
    if (!extendFile(target)) refuse(VDMediaOutputAVIFileError::ExtensionFailed);

    const std::int64_t previousLastPosition = record.lastChunkPosition;
    record.lastChunkPosition = position;
    if (newSegment) {
        endSegment();
        beginSegment();
    }

    // A block may already be there: a chunk taken back below leaves its block
    // for the next entry, which must land where indexEntry() looks for it.
    if (m_indexEntryCount == static_cast<std::int32_t>(m_indexBlocks.size()) * IndexBlockEntries)
        m_indexBlocks.push_back(std::make_unique<IndexEntry[]>(IndexBlockEntries));
    const std::int64_t chunkStart = m_filePosition;
    const std::uint32_t segmentBytesBefore = m_segmentBytes;
    const Framing framing =
        alignment != 0 ? framingAt(chunkStart, sizeBytes, alignment) : Framing{};
    accounted += framing.headJunk + framing.tailJunk;
    m_indexBlocks[static_cast<std::size_t>(m_indexEntryCount / IndexBlockEntries)]
                 [m_indexEntryCount % IndexBlockEntries] =
                     IndexEntry{chunkStart + framing.headJunk, record.chunkId,
                                sizeBytes | ((flags & 0xFF) ? 0 : NotKeyFrameBit)};
    ++m_indexEntryCount;

    try {
        if (alignment != 0) {
            writeChunkInPlace(record.chunkId, *room, sizeBytes, framing, accounted);
        } else {
            writeChunkBytes(record.chunkId, data, sizeBytes, accounted);
        }
    } catch (const char*) {
        // The chunk is taken back whole: index entry, counters and position.
        // Closing then writes the indexes where the chunk began, so the file
        // ends with its last complete chunk instead of a torn one that the
        // indexes would disagree with.
        --m_indexEntryCount;
        --record.chunkCount;
        record.largestGap = previousGap;
        record.lastChunkPosition = previousLastPosition;
        m_indexReserve = previousReserve;
        m_filePosition = chunkStart;
        m_segmentBytes = segmentBytesBefore;
        try {
            m_io->writeAt(chunkStart, nullptr, 0);
        } catch (const char*) {
        }
        throw;
    }

    header.suggestedBufferSize = std::max(header.suggestedBufferSize, sizeBytes);
    const std::uint64_t length = std::uint64_t{header.length} + samples;
    header.length = static_cast<std::uint32_t>(std::min<std::uint64_t>(length, 0xFFFFFFFFu));
    return header.length;
}

// ---- close ---------------------------------------------------------------------

void AVIOutputFile::writeStandardIndexes(StreamRecord& record) {
    std::vector<IndexEntry> entries;
    entries.reserve(static_cast<std::size_t>(record.chunkCount));
    for (std::int32_t i = 0; i < m_indexEntryCount; ++i) {
        const IndexEntry& entry = indexEntry(i);
        if (entry.chunkId == record.chunkId) entries.push_back(entry);
    }
    const std::int64_t n = static_cast<std::int64_t>(entries.size());

    // The largest group size whose chunks all lie within 4 GiB of the group's
    // first chunk, since entries store 32-bit offsets from it.
    std::int64_t perIndex = m_entriesPerStandardIndex;
    while (perIndex > 1) {
        bool fits = true;
        std::int64_t base = 0;
        for (std::int64_t i = 0; i < n && fits; ++i) {
            if (i % perIndex == 0) base = entries[static_cast<std::size_t>(i)].position;
            fits = entries[static_cast<std::size_t>(i)].position < base + StandardIndexSpanBytes;
        }
        if (fits) break;
        --perIndex;
    }
    const std::int64_t indexCount = n == 0 ? 0 : (n - 1) / perIndex + 1;
    if (indexCount > m_superIndexEntries) throw VDMediaOutputAVIFileError::SuperIndexFull;

    const std::uint32_t sampleSize = record.stream->header()->sampleSize;
    unsigned char* super = m_header.data() + record.indexOffset;
    std::memset(super + 32, 0, 16 * static_cast<std::size_t>(m_superIndexEntries));
    // Each standard index is built whole and written at once.
    std::vector<unsigned char> chunk(32 + 8 * static_cast<std::size_t>(std::min(perIndex, n)));
    for (std::int64_t g = 0; g < indexCount; ++g) {
        const std::int64_t first = g * perIndex;
        const std::int64_t count = std::min(perIndex, n - first);
        const std::int64_t base = entries[static_cast<std::size_t>(first)].position;
        std::int64_t dataBytes = 0;
        for (std::int64_t i = first; i < first + count; ++i)
            dataBytes += entries[static_cast<std::size_t>(i)].size & ChunkSizeMask;
        const std::uint32_t duration = static_cast<std::uint32_t>(
            sampleSize != 0 ? dataBytes / std::int64_t{sampleSize} : count);

        unsigned char* slot = super + 32 + 16 * g;
        put64(slot, static_cast<std::uint64_t>(m_filePosition));
        put32(slot + 8, static_cast<std::uint32_t>(8 * count + 32));
        put32(slot + 12, duration);

        unsigned char* head = chunk.data();
        std::memset(head, 0, 32);
        put32(head, makeFourCC('i', 'x', static_cast<char>(record.chunkId & 0xFF),
                               static_cast<char>((record.chunkId >> 8) & 0xFF)));
        put32(head + 4, static_cast<std::uint32_t>(8 * count + 24));
        put16(head + 8, 2);
        head[10] = 0;
        head[11] = 1;
        put32(head + 12, static_cast<std::uint32_t>(count));
        put32(head + 16, record.chunkId);
        put64(head + 20, static_cast<std::uint64_t>(base + 8));
        for (std::int64_t j = 0; j < count; ++j) {
            const IndexEntry& entry = entries[static_cast<std::size_t>(first + j)];
            put32(head + 32 + 8 * j, static_cast<std::uint32_t>(entry.position - base));
            put32(head + 32 + 8 * j + 4, entry.size);
        }
        writeSequential(chunk.data(), static_cast<unsigned>(32 + 8 * count));
    }

    put32(super, makeFourCC("indx"));
    put32(super + 4, static_cast<std::uint32_t>(superIndexPayloadBytes(m_superIndexEntries)));
    put16(super + 8, 4);
    super[10] = 0;
    super[11] = 0;
    put32(super + 12, static_cast<std::uint32_t>(indexCount));
    put32(super + 16, record.chunkId);
    std::memset(super + 20, 0, 12);
}

void AVIOutputFile::closeOutput() {
    if (!m_open) return;
    m_open = false;
    m_io->endDirectWrites();
    endSegment();

    if (m_openDml) {
        if (m_firstVideo != nullptr) {
            m_headerCursor = m_extendedHeaderOffset + 8;
            headerWrite32(m_firstVideo->header()->length);
        }
        if (m_completedSegments > 1) {
            for (StreamRecord& record : m_streams) writeStandardIndexes(record);
        }
    }

    m_io->truncate();

    std::memcpy(m_header.data() + m_mainHeaderOffset + 8, &m_mainHeader, sizeof(m_mainHeader));
    for (StreamRecord& record : m_streams) {
        std::memcpy(m_header.data() + record.headerOffset + 8, record.stream->header(), 56);
        // A sound format of another length would overrun its neighbours; the
        // file then keeps the one written at open.
        if (!record.isVideo && record.stream->formatSize() == record.formatSizeAtOpen &&
            record.formatSizeAtOpen > 0) {
            std::memcpy(m_header.data() + record.formatOffset + 8, record.stream->format(),
                        static_cast<std::size_t>(record.formatSizeAtOpen));
        }
    }
    if (!m_segmentBlock.empty()) {
        std::memcpy(m_header.data() + m_segmentBlockOffset + 8, m_segmentBlock.data(),
                    m_segmentBlock.size());
    }
    m_io->writeAt(0, m_header.data(), static_cast<unsigned>(m_header.size()));

    for (const SegmentRecord& segment : m_segments) {
        m_io->writeAt(segment.riffPosition + 4, &segment.riffSize, 4);
        m_io->writeAt(segment.moviPosition + 4, &segment.moviSize, 4);
    }
    m_io->close();
    m_io = nullptr;
}

}  // namespace zentrel

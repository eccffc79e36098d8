/*
 * Finishes a recording that was cut off, in place and without moving its data. repair opens the
 * file, lets the scanner judge it and returns with a message unless the verdict is CutOff. rebuild
 * then fills the private state of an AVIOutputFile from the scan: streams, header bytes, index
 * entries and segments, in that order, because chunks refer to streams by number and the segment
 * sizes need the entry count. Only then does the writer get the file, and its normal close does
 * the writing. The reserve file is removed last, after the rebuild has succeeded.
 */
#include "avi/AviRepair.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <vector>

#include "avi/AVIOutputFile.h"
#include "avi/AviKeyFrameGuess.h"
#include "avi/ExistingFileIO.h"

namespace zentrel {

namespace {

// Set in the size word of an index entry when the chunk is not a key frame; sound chunks leave it
// clear.
constexpr std::uint32_t NotKeyFrameBit = 0x80000000u;

bool fileExists(const std::string& path) {
    std::error_code ec;
    return std::filesystem::exists(path, ec);
}

// Removing a file that is not there returns false, so the second test makes an absent file count
// as success.
bool removeFile(const std::string& path) {
    std::error_code ec;
    return std::filesystem::remove(path, ec) || !fileExists(path);
}

}  // namespace

// The scan must hold at least one segment. Frames are read from source before io is first used, so
// a read failure is thrown while the file is still unchanged.
void AviRepair::rebuild(const AviCutFileScan& scan, const AviByteSource& source,
                        IVDMediaOutputFileIO& io, std::int32_t keyFrameInterval) {
    // The writer is put back into the state it had after the last complete chunk; its own
    // close then writes exactly what a stop at that moment would have written.
    AVIOutputFile writer;
    writer.m_openDml = scan.extendedHeaderOffset != 0;
    for (const AviCutFileScan::Stream& s : scan.streams) {
        AVIOutputFileStream* stream = s.isVideo ? writer.addVideoStream() : writer.addAudioStream();
        stream->setFormat(s.format.data(), static_cast<int>(s.format.size()));
        StreamHeader header = s.header;
        // Both values are built up again from the chunks below; starting from the stored ones
        // would count samples twice or keep a stale maximum.
        header.length = 0;
        header.suggestedBufferSize = 0;
        stream->setHeader(&header);
        // Streams are added in scan order, so that the stream number of a chunk selects the same
        // stream in both lists.
        AVIOutputFile::StreamRecord& record = writer.m_streams.back();
        record.chunkId = s.chunkId;
        record.headerOffset = s.headerOffset;
        record.formatOffset = s.formatOffset;
        record.formatSizeAtOpen = s.formatSize;
        record.indexOffset = s.indexOffset;
    }
    if (!scan.streams.empty() && writer.m_openDml) {
        writer.m_superIndexEntries = scan.streams.front().superIndexEntries;
    }
    writer.m_header = scan.header;
    writer.m_headerCursor = static_cast<std::int32_t>(scan.header.size());
    writer.m_mainHeaderOffset = scan.mainHeaderOffset;
    writer.m_extendedHeaderOffset = scan.extendedHeaderOffset;
    writer.m_mainHeader = scan.mainHeader;
    writer.m_mainHeader.totalFrames = 0;

    // The chunks, with the lengths and buffer sizes their writes gave the stream headers.
    std::vector<std::uint8_t> lead(AviKeyFrameGuess::LeadBytes);
    std::int64_t codedFrames = 0;
    std::int64_t firstSegmentEntries = 0;
    std::uint32_t videoLengthAtFirstSegmentEnd = 0;
    const std::int64_t firstSegmentEnd = scan.segments.front().dataEnd;
    for (const AviCutFileScan::Chunk& chunk : scan.chunks) {
        AVIOutputFile::StreamRecord& record = writer.m_streams[chunk.stream];
        const AviCutFileScan::Stream& s = scan.streams[chunk.stream];
        StreamHeader& header = *record.stream->header();
        bool key = true;
        std::uint32_t samples = 1;
        if (s.isVideo) {
            // A flag from the recording's own index outranks the guess and saves reading the
            // frame.
            if (chunk.indexedKeyFrame >= 0) {
                key = chunk.indexedKeyFrame == 1;
            } else {
                std::uint32_t compression = BitmapRgb;
                if (s.format.size() >= 20) std::memcpy(&compression, s.format.data() + 16, 4);
                const std::size_t leadBytes = std::min<std::size_t>(lead.size(), chunk.sizeBytes);
                // The read is skipped for uncompressed and empty frames, because the guess decides
                // those without looking at the lead bytes.
                if (compression != BitmapRgb && leadBytes > 0 &&
                    !source.readAt(chunk.position + 8, lead.data(), leadBytes)) {
                    throw "File read failure";
                }
                key = AviKeyFrameGuess::isKeyFrame(compression, lead.data(), leadBytes,
                                                   chunk.sizeBytes, codedFrames, keyFrameInterval);
            }
            // Counted even when the index gave the flag, so that the interval stays in step for
            // later frames that need the guess. Empty chunks are left out, since the compressor
            // never saw them.
            if (chunk.sizeBytes > 0) ++codedFrames;
        } else {
            // Sound blocks are whole samples of the stream's format.
            std::uint16_t blockAlign = 0;
            // The block size is at bytes 12 and 13 of a wave format. With 4-byte blocks a chunk of
            // 17640 bytes holds 4410 samples; with neither a block size nor a sample size, bytes
            // are counted.
            if (s.format.size() >= 14) std::memcpy(&blockAlign, s.format.data() + 12, 2);
            const std::uint32_t unit = blockAlign != 0 ? blockAlign : s.header.sampleSize;
            samples = unit != 0 ? chunk.sizeBytes / unit : chunk.sizeBytes;
        }
        // True when every block is full, and also at the start, when there are no blocks and no
        // entries.
        if (writer.m_indexEntryCount == static_cast<std::int32_t>(writer.m_indexBlocks.size()) *
                                            AVIOutputFile::IndexBlockEntries) {
            writer.m_indexBlocks.push_back(
                std::make_unique<AVIOutputFile::IndexEntry[]>(AVIOutputFile::IndexBlockEntries));
        }
        writer.m_indexBlocks[static_cast<std::size_t>(writer.m_indexEntryCount /
                                                      AVIOutputFile::IndexBlockEntries)]
                            [writer.m_indexEntryCount % AVIOutputFile::IndexBlockEntries] =
            AVIOutputFile::IndexEntry{chunk.position, record.chunkId,
                                      chunk.sizeBytes | (key ? 0 : NotKeyFrameBit)};
        ++writer.m_indexEntryCount;
        ++record.chunkCount;
        header.suggestedBufferSize = std::max(header.suggestedBufferSize, chunk.sizeBytes);
        // Added in 64 bits and capped, so a length of 0xFFFFFFF0 plus 32 samples stays at
        // 0xFFFFFFFF and does not wrap to a small number.
        header.length = static_cast<std::uint32_t>(
            std::min<std::uint64_t>(std::uint64_t{header.length} + samples, 0xFFFFFFFFu));
        // Chunks lie in file order, so the last value stored here is the first video stream's
        // length at the end of the first segment.
        if (chunk.position < firstSegmentEnd) {
            ++firstSegmentEntries;
            if (s.isVideo && record.stream.get() == writer.m_firstVideo) {
                videoLengthAtFirstSegmentEnd = header.length;
            }
        }
    }

    // Segments ended during the recording got their sizes then; the last one is still open.
    for (std::size_t i = 0; i < scan.segments.size(); ++i) {
        const AviCutFileScan::Segment& s = scan.segments[i];
        AVIOutputFile::SegmentRecord record;
        record.riffPosition = s.riffPosition;
        record.moviPosition = s.moviPosition;
        if (i + 1 < scan.segments.size()) {
            // A RIFF size leaves out the 8 bytes of id and size: a list at 20480 with data up to
            // 1020480 gets 999992.
            record.moviSize = static_cast<std::uint32_t>(s.dataEnd - s.moviPosition - 8);
            // The first segment also contains its legacy index, an 8-byte header and 16 bytes per
            // chunk, so 3 chunks add 56 bytes. Later segments end with their data.
            const std::int64_t end = i == 0 ? s.dataEnd + 8 + 16 * firstSegmentEntries : s.dataEnd;
            record.riffSize = static_cast<std::uint32_t>(end - s.riffPosition - 8);
        }
        writer.m_segments.push_back(record);
    }
    writer.m_completedSegments = static_cast<std::int32_t>(scan.segments.size()) - 1;
    // The main header counts the frames of the first segment only, which is already final once a
    // second one exists.
    if (writer.m_completedSegments > 0)
        writer.m_mainHeader.totalFrames = videoLengthAtFirstSegmentEnd;
    writer.m_filePosition = scan.segments.back().dataEnd;
    // Nothing is reserved any more: the indexes go into the tail the recording reserved.
    writer.m_extensionFailed = true;
    writer.m_io = &io;
    // The writer has to look open, with its file and position set, before closeOutput is called.
    writer.m_open = true;
    io.writeAt(writer.m_filePosition, nullptr, 0);
    writer.closeOutput();
}

// Returns an Outcome for each way the file can open and turns the two kinds of exception caught
// below into messages. Failures that set no result here keep the Outcome's initial one.
AviRepair::Outcome AviRepair::repair(const std::string& path, std::int32_t keyFrameInterval) {
    Outcome outcome;
    ExistingFileIO file;
    switch (file.open(path)) {
        case ExistingFileIO::OpenResult::Opened:
            break;
        case ExistingFileIO::OpenResult::Missing:
            outcome.message = "There is no file " + path + ".";
            return outcome;
        case ExistingFileIO::OpenResult::Busy:
            outcome.result = Result::Busy;
            outcome.message = path + " is being recorded right now; it was left as it is.";
            return outcome;
        case ExistingFileIO::OpenResult::Refused:
            outcome.message = path + " cannot be opened for repair; it was left as it is.";
            return outcome;
    }
    const std::string reserve = reserveFileOf(path);
    const bool reserveLeft = fileExists(reserve);
    const AviCutFileScan scan = AviCutFileScanner::scan(file);
    if (scan.verdict == AviCutFileScan::Verdict::NotOurs) {
        outcome.result = Result::NotOurs;
        outcome.message = path + " is not a recording of this program (" + scan.reason +
                          "); it was left as it is.";
        return outcome;
    }
    for (const AviCutFileScan::Chunk& chunk : scan.chunks) {
        // Empty video chunks, which stand for dropped frames, are counted as frames too.
        ++(scan.streams[chunk.stream].isVideo ? outcome.videoFrames : outcome.soundChunks);
    }
    if (scan.verdict == AviCutFileScan::Verdict::Closed) {
        // A repair cut off after its last write leaves only the reserve file to remove.
        if (reserveLeft) removeFile(reserve);
        outcome.result = Result::NotDamaged;
        outcome.message = path + " is complete and needs no repair; it was left as it is.";
        return outcome;
    }
    try {
        // The same file is both source and target, which works because rebuild has finished
        // reading frames when the writing starts.
        rebuild(scan, file, file, keyFrameInterval);
    } catch (const char* text) {
        outcome.message =
            "The repair of " + path + " failed (" + std::string(text) + "); it can be run again.";
        return outcome;
    } catch (VDMediaOutputAVIFileError) {
        outcome.message = "The repair of " + path + " failed (too many index entries).";
        return outcome;
    }
    // Reached only after a successful rebuild; a failed one returns above and leaves the reserve
    // file in place. If the removal fails, the recording itself is still repaired, so the result
    // says so.
    if (reserveLeft && !removeFile(reserve)) {
        outcome.result = Result::Repaired;
        outcome.message =
            path + " was repaired; its reserve file " + reserve + " could not be removed.";
        return outcome;
    }
    outcome.result = Result::Repaired;
    outcome.message = path + " was repaired: " + std::to_string(outcome.videoFrames) +
                      " frames and " + std::to_string(outcome.soundChunks) + " sound blocks kept.";
    return outcome;
}

}  // namespace zentrel

/*
 * Recognises a recording by its exact header layout and finds how far its data is intact. The scan
 * first checks the header lists and keeps a copy of the bytes before the first "movi" list; a
 * departure from the expected layout there ends it with NotOurs. From the stream headers it
 * derives one chunk id per stream, and these ids drive a walk over the file that collects chunks
 * and segments until something unknown or incomplete appears. Key frame flags from a legacy index
 * are joined to the chunks after the walk, and the size fields finally decide between Closed and
 * CutOff.
 */
#include "avi/AviCutFileScanner.h"

#include <cstring>
#include <unordered_map>

namespace zentrel {

namespace {

// Far more than any header of ours (16 KB and the super indexes); a larger one is not ours.
constexpr std::int64_t MaxHeaderBytes = 64 << 20;
// Compared only with the first "movi" size. The sizes of later segments are compared with the
// other placeholder, and the first RIFF size is tested for zero instead.
constexpr std::uint32_t FirstMoviPlaceholder = 0x7FFFFFFF;
constexpr std::uint32_t LaterSegmentPlaceholder = 0x7F000000;

constexpr FourCC Riff = makeFourCC("RIFF");
constexpr FourCC List = makeFourCC("LIST");
constexpr FourCC Junk = makeFourCC("JUNK");

// Copying the bytes lets p be unaligned. They are taken in host order, which matches the
// little-endian numbers of RIFF on a little-endian machine.
std::uint32_t get32(const std::uint8_t* p) {
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// Uses only the low four bits, so a caller shifts the higher digit down first.
char hexDigit(int value) {
    return "0123456789abcdef"[value & 15];
}

struct Reader {
    const AviByteSource& source;
    std::int64_t size;
    bool read32(std::int64_t at, std::uint32_t& value) const {
        std::uint8_t bytes[4];
        if (!source.readAt(at, bytes, 4)) return false;
        value = get32(bytes);
        return true;
    }
};

// Fields filled before the mismatch stay in the result, so a caller has to look at the verdict
// before using them.
AviCutFileScan notOurs(AviCutFileScan scan, std::string reason) {
    scan.verdict = AviCutFileScan::Verdict::NotOurs;
    scan.reason = std::move(reason);
    return scan;
}

// Reads one "strl" list's chunks into `stream`; false when it holds anything else.
bool readStreamList(const std::vector<std::uint8_t>& header, std::int64_t begin, std::int64_t end,
                    AviCutFileScan::Stream& stream) {
    bool haveHeader = false;
    bool haveFormat = false;
    for (std::int64_t p = begin; p < end;) {
        if (p + 8 > end) return false;
        const FourCC id = get32(header.data() + p);
        const std::uint32_t size = get32(header.data() + p + 4);
        // Chunks start on even offsets, so an odd size is followed by one pad byte: size 5 gives p
        // + 14. The sum is 64-bit, so a huge damaged size cannot wrap around.
        const std::int64_t next = p + 8 + std::int64_t{size} + (size & 1);
        // Must come before the branches: they copy from p + 8 and count on the whole chunk lying
        // inside the buffer.
        if (next > end) return false;
        // A second header, format or index chunk matches no branch and falls through to the
        // refusal at the end.
        if (id == makeFourCC("strh") && size == 56 && !haveHeader) {
            stream.headerOffset = static_cast<std::int32_t>(p);
            std::memcpy(&stream.header, header.data() + p + 8, 56);
            haveHeader = true;
        } else if (id == makeFourCC("strf") && !haveFormat) {
            stream.formatOffset = static_cast<std::int32_t>(p);
            stream.formatSize = static_cast<std::int32_t>(size);
            stream.format.assign(header.begin() + p + 8, header.begin() + p + 8 + size);
            haveFormat = true;
        } else if ((id == Junk || id == makeFourCC("indx")) && stream.indexOffset == 0 &&
                   size >= 24 && (size - 24) % 16 == 0) {
            stream.indexOffset = static_cast<std::int32_t>(p);
            // The placeholder is 24 bytes of index header and 16 bytes per entry, so a size of
            // 4120 means 256 entries.
            stream.superIndexEntries = static_cast<std::int32_t>((size - 24) / 16);
        } else {
            return false;
        }
        p = next;
    }
    // A missing index placeholder is accepted here, since whether one is needed depends on the
    // "odml" list, which scan checks once it has read the entire header.
    return haveHeader && haveFormat;
}

}  // namespace

// Any mismatch in the header gives NotOurs, but once the chunk walk has begun a mismatch merely
// marks the end of the data.
AviCutFileScan AviCutFileScanner::scan(const AviByteSource& source) {
    AviCutFileScan scan;
    const Reader in{source, source.sizeBytes()};
    std::uint8_t start[24];
    if (!source.readAt(0, start, sizeof start) || get32(start) != Riff ||
        get32(start + 8) != makeFourCC("AVI ") || get32(start + 12) != List ||
        get32(start + 20) != makeFourCC("hdrl")) {
        return notOurs(std::move(scan), "it is not an AVI file");
    }
    const std::uint32_t riffSize = get32(start + 4);
    // The list's size counts from offset 20 and includes the four bytes of its "hdrl" type, so an
    // end below 24 cannot be valid.
    const std::int64_t hdrlEnd = 20 + std::int64_t{get32(start + 16)};
    if (hdrlEnd > in.size || hdrlEnd > MaxHeaderBytes || hdrlEnd < 24) {
        return notOurs(std::move(scan), "its header is damaged");
    }

    // The first "movi" list follows the header list, after an optional padding chunk.
    std::int64_t moviPosition = hdrlEnd;
    std::uint32_t id = 0;
    std::uint32_t size = 0;
    if (!in.read32(moviPosition, id)) return notOurs(std::move(scan), "it has no data list");
    if (id == Junk) {
        if (!in.read32(moviPosition + 4, size)) {
            return notOurs(std::move(scan), "it has no data list");
        }
        moviPosition += 8 + std::int64_t{size} + (size & 1);
    }
    std::uint32_t moviType = 0;
    std::uint32_t moviSize = 0;
    // The position is checked first because a damaged padding size could push it gigabytes ahead,
    // and the header buffer below is allocated with that length.
    if (moviPosition > MaxHeaderBytes || !in.read32(moviPosition, id) || id != List ||
        !in.read32(moviPosition + 4, moviSize) || !in.read32(moviPosition + 8, moviType) ||
        moviType != makeFourCC("movi")) {
        return notOurs(std::move(scan), "it has no data list where this recorder puts it");
    }
    scan.header.resize(static_cast<std::size_t>(moviPosition));
    if (!source.readAt(0, scan.header.data(), scan.header.size())) {
        return notOurs(std::move(scan), "its header is damaged");
    }

    // The header list: the main header, a "strl" list per stream, the OpenDML list.
    bool haveMainHeader = false;
    for (std::int64_t p = 24; p < hdrlEnd;) {
        if (p + 8 > hdrlEnd) return notOurs(std::move(scan), "its header is damaged");
        const std::uint8_t* at = scan.header.data() + p;
        id = get32(at);
        size = get32(at + 4);
        const std::int64_t next = p + 8 + std::int64_t{size} + (size & 1);
        if (next > hdrlEnd) return notOurs(std::move(scan), "its header is damaged");
        // A chunk shorter than four bytes has no list type; 0 matches neither list and avoids
        // reading past its data.
        const std::uint32_t listType = size >= 4 ? get32(at + 8) : 0;
        if (id == makeFourCC("avih") && size == 56 && !haveMainHeader) {
            scan.mainHeaderOffset = static_cast<std::int32_t>(p);
            std::memcpy(&scan.mainHeader, at + 8, 56);
            haveMainHeader = true;
        } else if (id == List && listType == makeFourCC("strl")) {
            AviCutFileScan::Stream stream;
            stream.listOffset = static_cast<std::int32_t>(p);
            if (!readStreamList(scan.header, p + 12, next, stream)) {
                return notOurs(std::move(scan), "a stream header is not of this recorder");
            }
            scan.streams.push_back(std::move(stream));
        } else if (id == List && listType == makeFourCC("odml") && size == 4 + 8 + 248 &&
                   get32(at + 12) == makeFourCC("dmlh") && get32(at + 16) == 248) {
            // Points at the "dmlh" chunk inside the list, past the 12 bytes of list header and
            // type, not at the list itself.
            scan.extendedHeaderOffset = static_cast<std::int32_t>(p + 12);
        } else {
            return notOurs(std::move(scan), "its header holds chunks this recorder never writes");
        }
        p = next;
    }
    if (!haveMainHeader || scan.streams.empty() || scan.streams.size() > 99 ||
        scan.mainHeader.streams != scan.streams.size()) {
        return notOurs(std::move(scan), "its header is incomplete");
    }
    const bool openDml = scan.extendedHeaderOffset != 0;
    std::unordered_map<FourCC, std::uint32_t> streamOfChunkId;
    for (std::size_t i = 0; i < scan.streams.size(); ++i) {
        AviCutFileScan::Stream& stream = scan.streams[i];
        if (stream.header.type == makeFourCC("vids")) {
            stream.isVideo = true;
        } else if (stream.header.type != makeFourCC("auds")) {
            return notOurs(std::move(scan), "it has a stream that is neither video nor sound");
        }
        // The writer reserves the same super index room for every stream.
        if (openDml != (stream.indexOffset != 0) ||
            stream.superIndexEntries != scan.streams.front().superIndexEntries) {
            return notOurs(std::move(scan), "its index placeholders are not of this recorder");
        }
        std::uint32_t compression = BitmapRgb;
        // The compression code is at bytes 16 to 19 of a bitmap header; a shorter format counts as
        // uncompressed.
        if (stream.isVideo && stream.format.size() >= 20) {
            std::memcpy(&compression, stream.format.data() + 16, 4);
        }
        const char kind0 = stream.isVideo ? 'd' : 'w';
        const char kind1 = stream.isVideo && compression != BitmapRgb ? 'c' : 'b';
        // The stream number is written as two hexadecimal digits: an uncompressed video stream 0
        // has "00db", a compressed one "00dc", and sound as stream 10 has "0awb".
        stream.chunkId = makeFourCC(hexDigit(static_cast<int>(i) >> 4),
                                    hexDigit(static_cast<int>(i)), kind0, kind1);
        streamOfChunkId[stream.chunkId] = static_cast<std::uint32_t>(i);
    }

    // The chunks, segment by segment. The first segment ends with its legacy index; a later
    // segment ("RIFF" "AVIX" "LIST" "movi") follows it only when the recording went on.
    scan.segments.push_back({0, moviPosition, 0});
    std::unordered_map<std::int64_t, bool> indexedKeyFrames;
    std::int64_t p = moviPosition + 12;
    for (;;) {
        std::uint8_t chunkHeader[8];
        if (!source.readAt(p, chunkHeader, 8)) break;
        id = get32(chunkHeader);
        size = get32(chunkHeader + 4);
        const auto stream = streamOfChunkId.find(id);
        if (stream != streamOfChunkId.end()) {
            const std::int64_t dataEnd = p + 8 + std::int64_t{size};
            // The pad byte is left out of this test, so a last chunk of odd size counts as
            // complete even when only its pad byte is missing.
            if (dataEnd > in.size) break;  // torn: its data never reached the file
            scan.chunks.push_back({p, stream->second, size, -1});
            p = dataEnd + (size & 1);
            continue;
        }
        if (id == Junk) {
            // Padding between chunks: aligned chunks and frames written past the page cache
            // are framed with it.
            const std::int64_t end = p + 8 + std::int64_t{size} + (size & 1);
            if (end > in.size) break;
            p = end;
            continue;
        }
        // An index after the first segment either closes the file or comes before a further
        // segment, and the 24 bytes behind it tell which. Without an "odml" list there are no
        // further segments, so the walk ends here.
        if (id == makeFourCC("idx1") && scan.segments.size() == 1 && openDml) {
            const std::int64_t after = p + 8 + std::int64_t{size};
            std::uint8_t next[24];
            if (!source.readAt(after, next, sizeof next) || get32(next) != Riff ||
                get32(next + 8) != makeFourCC("AVIX") || get32(next + 12) != List ||
                get32(next + 20) != makeFourCC("movi")) {
                break;  // the file's (or an earlier repair's) closing index: the data ends here
            }
            // The read beyond the index has succeeded by now, so this size is known to fit in the
            // file before memory is taken for it.
            std::vector<std::uint8_t> entries(size);
            if (size % 16 == 0 && source.readAt(p + 8, entries.data(), entries.size())) {
                for (std::uint32_t e = 0; e < size; e += 16) {
                    // Index offsets count from the "movi" type field, 8 bytes into the list. The
                    // first chunk therefore has offset 4, which gives moviPosition + 12, the same
                    // place where the walk began.
                    const std::int64_t position = moviPosition + 8 + get32(&entries[e + 8]);
                    indexedKeyFrames[position] =
                        (get32(&entries[e + 4]) & LegacyIndexKeyFrame) != 0;
                }
            }
            scan.segments.back().dataEnd = p;
            scan.segments.push_back({after, after + 12, 0});
            // Skips the 12 bytes of "RIFF" header and the 12 of "LIST" header to the segment's
            // first chunk.
            p = after + 24;
            continue;
        }
        // Later segments have no legacy index between them, so the next "RIFF" directly follows
        // the data of the one before.
        if (id == Riff && scan.segments.size() > 1 && openDml) {
            std::uint8_t next[24];
            if (!source.readAt(p, next, sizeof next) || get32(next + 8) != makeFourCC("AVIX") ||
                get32(next + 12) != List || get32(next + 20) != makeFourCC("movi")) {
                break;
            }
            scan.segments.back().dataEnd = p;
            scan.segments.push_back({p, p + 12, 0});
            p += 24;
            continue;
        }
        break;  // zeros of the preallocated tail, the indexes of a close, or damage
    }
    scan.segments.back().dataEnd = p;
    // Done after the walk because the index lies behind the chunks it describes. Chunks it does
    // not list keep -1, which leaves the decision to the key frame guess.
    for (AviCutFileScan::Chunk& chunk : scan.chunks) {
        const auto indexed = indexedKeyFrames.find(chunk.position);
        if (indexed != indexedKeyFrames.end()) chunk.indexedKeyFrame = indexed->second ? 1 : 0;
    }
    // A segment begun for a chunk that never arrived: a stop at that moment would not have
    // begun it.
    while (
        scan.segments.size() > 1 &&
        (scan.chunks.empty() || scan.chunks.back().position < scan.segments.back().riffPosition)) {
        // The segment before becomes the last one. Its dataEnd was set when the next segment was
        // found, so the rebuild will write its indexes from there, over the abandoned segment
        // header.
        scan.segments.pop_back();
    }

    // Placeholders left in any size field mean the file was never closed.
    bool cutOff = riffSize == 0 || moviSize == FirstMoviPlaceholder;
    for (std::size_t s = 1; s < scan.segments.size() && !cutOff; ++s) {
        std::uint32_t later = 0;
        std::uint32_t laterMovi = 0;
        // A size that cannot be read counts as unfinished too.
        cutOff = !in.read32(scan.segments[s].riffPosition + 4, later) ||
                 !in.read32(scan.segments[s].moviPosition + 4, laterMovi) ||
                 later == LaterSegmentPlaceholder || laterMovi == LaterSegmentPlaceholder;
    }
    scan.verdict = cutOff ? AviCutFileScan::Verdict::CutOff : AviCutFileScan::Verdict::Closed;
    return scan;
}

}  // namespace zentrel

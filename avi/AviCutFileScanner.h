#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "avi/AviByteSource.h"
#include "avi/AviTypes.h"

namespace zentrel {

// What the repair found in a file. Positions are file offsets.
struct AviCutFileScan {
    enum class Verdict {
        NotOurs = 1,  // not an AVI file of the layout this recorder writes; left alone
        Closed,       // every size and index is final; nothing to repair
        CutOff,       // headers unfinished: the recording (or an earlier repair) was cut off
    };
    struct Stream {
        bool isVideo = false;
        FourCC chunkId = 0;
        std::int32_t listOffset = 0;    // of the stream's "LIST" "strl" header
        std::int32_t headerOffset = 0;  // of its "strh" chunk
        std::int32_t formatOffset = 0;  // of its "strf" chunk
        std::int32_t formatSize = 0;
        std::int32_t indexOffset = 0;  // of its super index placeholder ("JUNK" or "indx")
        std::int32_t superIndexEntries = 0;
        StreamHeader header;
        std::vector<std::uint8_t> format;
    };
    struct Segment {
        std::int64_t riffPosition = 0;
        std::int64_t moviPosition = 0;  // of the segment's "LIST" "movi" header
        std::int64_t dataEnd = 0;       // after its last complete chunk (and pad byte)
    };
    struct Chunk {
        std::int64_t position = 0;  // of its 8-byte header
        std::uint32_t stream = 0;
        std::uint32_t sizeBytes = 0;
        // From the first segment's legacy index, when that index was written: 1 key frame,
        // 0 not; -1 when no index says.
        std::int8_t indexedKeyFrame = -1;
    };

    Verdict verdict = Verdict::NotOurs;
    std::string reason;                // why a file is not ours, for the message
    std::vector<std::uint8_t> header;  // everything before the first "movi" list
    std::int32_t mainHeaderOffset = 0;
    std::int32_t extendedHeaderOffset = 0;  // 0 without an "odml" list
    AVIMainHeader mainHeader;
    std::vector<Stream> streams;
    std::vector<Segment> segments;  // the last one is where the data ends
    std::vector<Chunk> chunks;      // every complete chunk, in file order
};

// Walks a recording's RIFF structure the way this recorder writes it: the header, then the
// chunks of each "movi" list up to the first one that is incomplete or not a chunk of its
// streams (the zeros of the preallocated tail, a torn chunk, the indexes of an earlier
// close). Reads only; platform-free.
class AviCutFileScanner {
public:
    static AviCutFileScan scan(const AviByteSource& source);
};

}  // namespace zentrel

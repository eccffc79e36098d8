#pragma once

#include "avi/IVDMediaOutput.h"

namespace zentrel {

// The AVI-specific choices of an output file. They all take effect at
// openOutput, so they are made before it. All calls come from the UI thread.
class IVDMediaOutputAVIFile : public IVDMediaOutput {
public:
    // One RIFF segment only: no "odml" list, no super or standard indexes.
    virtual void disableOpenDML() = 0;
    // Ends the first segment near 1 GB, for players that read only the first.
    virtual void useShortFirstSegment() = 0;
    // Refuses chunks that would need the file to reach 4 GiB.
    virtual void enforceFourGigabyteLimit() = 0;
    // Starts every chunk on an 8-byte boundary and marks the file a capture file.
    virtual void setAlignedChunks(bool aligned) = 0;
    virtual void setInterleavedFlag(bool interleaved) = 0;
    // Adds a "segm" chunk: byte 0 is 1 unless `flag`, then `text` with its terminator.
    virtual void setSegmentBlock(bool flag, const char* text, int sizeBytes) = 0;
    // Text placed at the start of the header's padding chunk.
    virtual void setPaddingText(const char* text) = 0;
    virtual void setIndexCapacity(int superIndexEntries, int entriesPerStandardIndex) = 0;
};

}  // namespace zentrel

#pragma once

#include <cstdint>
#include <string>

#include "avi/AviByteSource.h"
#include "avi/AviCutFileScanner.h"
#include "avi/IVDMediaOutputFileIO.h"

namespace zentrel {

// Finishes a recording that was cut off (killed, or the power went) the way closing it would
// have: every complete chunk is kept where it is, and the indexes, sizes, stream lengths and
// headers that the close writes are written in the same way and order, after the last
// complete chunk; the zeros reserved beyond it go. Nothing before the end of the last
// complete chunk changes but the header and the size fields, and the "movi" size stays a
// placeholder until the end; the reserve file beside the recording goes only after the file
// is on the disk. So a repair that is itself cut off leaves a file that the next repair reads
// the same way and finishes to the same bytes. Platform-free apart from the file it opens.
class AviRepair {
public:
    enum class Result {
        Repaired = 1,
        NotDamaged,  // already closed; left as it is
        NotOurs,     // not a recording of this program; left as it is
        Busy,        // being recorded right now
        Failed,      // could not be read or written; what is there is left for a later repair
    };
    struct Outcome {
        Result result = Result::Failed;
        std::string message;  // one sentence for the user, naming the file
        std::int64_t videoFrames = 0;
        std::int64_t soundChunks = 0;
    };

    // The reserve file a recording keeps beside its output while it runs.
    static std::string reserveFileOf(const std::string& path) { return path + ".bak"; }

    // Repairs the file at `path`. `keyFrameInterval`: the key frame interval the recording was
    // made with, for compressed formats whose frames do not say (the KeyFrames setting).
    // UI thread (or a command-line run).
    static Outcome repair(const std::string& path, std::int32_t keyFrameInterval);

    // The rebuild itself, on a file already scanned as cut off: writes through `io` and closes
    // it. Throws the file layer's texts and the writer's codes.
    static void rebuild(const AviCutFileScan& scan, const AviByteSource& source,
                        IVDMediaOutputFileIO& io, std::int32_t keyFrameInterval);
};

}  // namespace zentrel

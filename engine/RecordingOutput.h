#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "media/StreamHeader.h"

namespace zentrel::engine {

// A failure of the file writer or its file layer, carrying the text the user is shown.
class RecordingOutputError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One stream (video or sound) of the output file. One thread at a time: the UI thread sets it
// up, the recording's writer thread writes into it while it runs, the UI thread again after
// that thread has been joined. Throws RecordingOutputError.
class OutputStream {
public:
    virtual ~OutputStream() = default;
    virtual void setFormat(const std::vector<uint8_t>& format) = 0;
    virtual void setHeader(const StreamHeader& header) = 0;
    // `keyFrame` marks a key frame; an empty chunk (size 0) repeats the previous frame.
    virtual void writeChunk(bool keyFrame, const void* data, uint32_t sizeBytes,
                            uint32_t samples) = 0;
    // A chunk from memory with `headRoom` writable bytes before `data` and `tailRoom` after its
    // `sizeBytes` (a ring slot): the file may put its framing there and write the whole to the
    // disk without a copy, overwriting the bytes around the data. Defaults to writeChunk.
    virtual void writeChunkInPlace(bool keyFrame, uint8_t* data, uint32_t sizeBytes,
                                   uint32_t headRoom, uint32_t tailRoom, uint32_t samples) {
        (void)headRoom;
        (void)tailRoom;
        writeChunk(keyFrame, data, sizeBytes, samples);
    }
};

// The file one recording writes. Created on the output path (which may throw), given its
// streams, opened, written and closed. One thread at a time, as its streams (bytesWritten too:
// the writer thread keeps the figure the UI thread shows while it runs). Throws
// RecordingOutputError.
class RecordingOutput {
public:
    virtual ~RecordingOutput() = default;
    // Both streams are added before openOutput; the output owns them.
    virtual OutputStream& addVideoStream() = 0;
    virtual OutputStream& addAudioStream() = 0;
    virtual void openOutput() = 0;
    virtual void closeOutput() = 0;
    // How far the file holds what was written: the file itself is longer, since room is set
    // aside ahead of the data.
    virtual int64_t bytesWritten() const { return 0; }
};

}  // namespace zentrel::engine

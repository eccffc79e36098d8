#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace zentrel::engine {

// A failure of the file writer or its file layer, carrying the text the user is shown.
class RecordingOutputError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The 56-byte stream header of an AVI stream, field by field.
struct StreamHeader {
    uint32_t type = 0;
    uint32_t handler = 0;
    uint32_t flags = 0;
    uint16_t priority = 0;
    uint16_t language = 0;
    uint32_t initialFrames = 0;
    uint32_t scale = 0;
    uint32_t rate = 0;
    uint32_t start = 0;
    uint32_t length = 0;
    uint32_t suggestedBufferSize = 0;
    uint32_t quality = 0;
    uint32_t sampleSize = 0;
    std::array<int16_t, 4> frame{};  // left, top, right, bottom
};

// Chunk flag of a key frame (every uncompressed frame is one).
constexpr uint32_t ChunkKeyFrame = 0x10;

// The video stream of the output file. UI thread only; throws RecordingOutputError.
class VideoOutputStream {
public:
    virtual ~VideoOutputStream() = default;
    virtual void setFormat(const std::vector<uint8_t>& format) = 0;
    virtual void setHeader(const StreamHeader& header) = 0;
    // `keyFrame` marks a key frame; an empty chunk (size 0) repeats the previous frame.
    virtual void writeChunk(bool keyFrame, const void* data, uint32_t sizeBytes,
                            uint32_t samples) = 0;
};

// The file one recording writes. Created on the output path (which may throw), given its
// streams, opened, written and closed. UI thread only; throws RecordingOutputError.
class RecordingOutput {
public:
    virtual ~RecordingOutput() = default;
    virtual VideoOutputStream& addVideoStream() = 0;
    virtual void openOutput() = 0;
    virtual void closeOutput() = 0;
};

}  // namespace zentrel::engine

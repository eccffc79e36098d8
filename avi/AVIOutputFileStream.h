#pragma once

#include <vector>

#include "avi/IVDMediaOutputStream.h"

namespace zentrel {

class AVIOutputFile;

// One stream of an AVIOutputFile, created and owned by it. Its chunks go
// straight to the file; the stream keeps only its format and header. All calls
// come from the recording's UI thread.
class AVIOutputFileStream final : public IVDMediaOutputStream {
public:
    AVIOutputFileStream(AVIOutputFile& owner, int streamNumber);
    ~AVIOutputFileStream() = default;
    AVIOutputFileStream(const AVIOutputFileStream&) = delete;
    AVIOutputFileStream& operator=(const AVIOutputFileStream&) = delete;

    const void* format() const override;
    int formatSize() const override;
    void setFormat(const void* data, int sizeBytes) override;
    StreamHeader* header() override { return &m_header; }
    void setHeader(const StreamHeader* header) override;
    unsigned writeChunk(int flags, const void* data, unsigned sizeBytes, unsigned samples) override;
    unsigned writeChunkInPlace(int flags, unsigned char* data, unsigned sizeBytes,
                               unsigned headRoom, unsigned tailRoom, unsigned samples) override;

    // Position of this stream in its file's stream list, from 0.
    int streamNumber() const { return m_streamNumber; }

private:
    AVIOutputFile& m_owner;
    int m_streamNumber;
    std::vector<unsigned char> m_format;
    StreamHeader m_header;
};

}  // namespace zentrel

/*
 * Keeps one stream's format and header in memory and hands each chunk to the owning file under
 * this stream's number, so the owner must outlive the stream.
 */
#include "avi/AVIOutputFileStream.h"

#include <cstring>

#include "avi/AVIOutputFile.h"

namespace zentrel {

AVIOutputFileStream::AVIOutputFileStream(AVIOutputFile& owner, int streamNumber)
    : m_owner(owner), m_streamNumber(streamNumber) {}

const void* AVIOutputFileStream::format() const {
    // The pointer leads into the stream's own copy and goes stale with the next setFormat.
    return m_format.empty() ? nullptr : m_format.data();
}

int AVIOutputFileStream::formatSize() const {
    return static_cast<int>(m_format.size());
}

void AVIOutputFileStream::setFormat(const void* data, int sizeBytes) {
    if (data == nullptr || sizeBytes <= 0) {
        m_format.clear();
        return;
    }
    const auto* bytes = static_cast<const unsigned char*>(data);
    m_format.assign(bytes, bytes + sizeBytes);
}

void AVIOutputFileStream::setHeader(const StreamHeader* header) {
    // Null leaves the header as it was, whereas null given to setFormat clears the format.
    if (header != nullptr) std::memcpy(&m_header, header, sizeof(m_header));
}

unsigned AVIOutputFileStream::writeChunk(int flags, const void* data, unsigned sizeBytes,
                                         unsigned samples) {
    return m_owner.writeChunk(m_streamNumber, flags, data, sizeBytes, samples);
}

unsigned AVIOutputFileStream::writeChunkInPlace(int flags, unsigned char* data, unsigned sizeBytes,
                                                unsigned headRoom, unsigned tailRoom,
                                                unsigned samples) {
    // Lives only for the length of the call below, which gets its address.
    const AVIOutputFile::Room room{data, headRoom, tailRoom};
    return m_owner.writeChunk(m_streamNumber, flags, data, sizeBytes, samples, &room);
}

}  // namespace zentrel

#include "engine/AviRecordingOutput.h"

#include <cstring>

namespace zentrel::engine {

namespace {

// Runs a writer call and rethrows its two error forms as one.
template <typename Call>
auto guarded(Call call) -> decltype(call()) {
    try {
        return call();
    } catch (const char* text) {
        throw RecordingOutputError(text ? text : "File write failure");
    } catch (VDMediaOutputAVIFileError code) {
        throw RecordingOutputError(AviRecordingOutput::describe(code));
    }
}

}  // namespace

std::string AviRecordingOutput::describe(VDMediaOutputAVIFileError error) {
    switch (error) {
        case VDMediaOutputAVIFileError::FourGigabyteLimit:
            return "The recording has reached the 4 GB size limit of the file.";
        case VDMediaOutputAVIFileError::ExtensionFailed:
            return "The disk is full: the recording file could not grow any further.";
        case VDMediaOutputAVIFileError::SuperIndexFull:
            return "The recording file's index is full.";
    }
    return "The recording file could not be written (error " + std::to_string(int32_t(error)) +
           ").";
}

AviRecordingOutput::AviRecordingOutput(const std::string& path) {
    guarded([&] {
        m_io = std::make_unique<SampleFileIO>(path);
        m_file = std::make_unique<AVIOutputFile>();
        return 0;
    });
}

AviRecordingOutput::~AviRecordingOutput() = default;

VideoOutputStream& AviRecordingOutput::addVideoStream() {
    m_video = guarded([&] { return static_cast<IVDMediaOutputStream*>(m_file->addVideoStream()); });
    return *this;
}

void AviRecordingOutput::openOutput() {
    guarded([&] { return m_file->openOutput(m_io.get()); });
}

void AviRecordingOutput::closeOutput() {
    guarded([&] {
        m_file->closeOutput();
        return 0;
    });
}

void AviRecordingOutput::setFormat(const std::vector<uint8_t>& format) {
    guarded([&] {
        m_video->setFormat(format.data(), int(format.size()));
        return 0;
    });
}

void AviRecordingOutput::setHeader(const StreamHeader& h) {
    AVIStreamHeader header;
    header.type = h.type;
    header.handler = h.handler;
    header.flags = h.flags;
    header.priority = h.priority;
    header.language = h.language;
    header.initialFrames = h.initialFrames;
    header.scale = h.scale;
    header.rate = h.rate;
    header.start = h.start;
    header.length = h.length;
    header.suggestedBufferSize = h.suggestedBufferSize;
    header.quality = h.quality;
    header.sampleSize = h.sampleSize;
    header.frame.left = h.frame[0];
    header.frame.top = h.frame[1];
    header.frame.right = h.frame[2];
    header.frame.bottom = h.frame[3];
    guarded([&] {
        m_video->setHeader(&header);
        return 0;
    });
}

void AviRecordingOutput::writeChunk(bool keyFrame, const void* data, uint32_t sizeBytes,
                                    uint32_t samples) {
    guarded([&] { return m_video->writeChunk(keyFrame ? 1 : 0, data, sizeBytes, samples); });
}

}  // namespace zentrel::engine

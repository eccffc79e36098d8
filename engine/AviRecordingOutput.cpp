/*
 * Records through the AVI writer, turning the texts and codes it throws into RecordingOutputError
 * by way of one wrapper, guarded. The constructor creates the I/O object and then the writer, and
 * openOutput hands the first to the second. Chunks pass through small Stream wrappers to streams
 * that belong to the writer, so the wrappers are usable only while the writer exists.
 */
#include "engine/AviRecordingOutput.h"

#include <cstring>

namespace zentrel::engine {

namespace {

// Runs a writer call and rethrows its two error forms as one.
template <typename Call>
auto guarded(Call call) -> decltype(call()) {
    // Exceptions of other types, such as std::bad_alloc, pass through unchanged.
    try {
        return call();
    } catch (const char* text) {
        // A null text is replaced by a fixed one, so a null pointer never reaches the error's
        // constructor.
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
    // Codes without a case above end up here and show their number: a code of 7 would read "(error
    // 7)".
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

// One stream of the writer; the writer owns the stream itself.
class AviRecordingOutput::Stream : public OutputStream {
public:
    explicit Stream(IVDMediaOutputStream& stream) : m_stream(stream) {}

    void setFormat(const std::vector<uint8_t>& format) override {
        guarded([&] {
            m_stream.setFormat(format.data(), int(format.size()));
            return 0;
        });
    }
    void setHeader(const StreamHeader& header) override {
        guarded([&] {
            m_stream.setHeader(&header);
            return 0;
        });
    }
    void writeChunk(bool keyFrame, const void* data, uint32_t sizeBytes,
                    uint32_t samples) override {
        guarded([&] { return m_stream.writeChunk(keyFrame ? 1 : 0, data, sizeBytes, samples); });
    }
    void writeChunkInPlace(bool keyFrame, uint8_t* data, uint32_t sizeBytes, uint32_t headRoom,
                           uint32_t tailRoom, uint32_t samples) override {
        guarded([&] {
            return m_stream.writeChunkInPlace(keyFrame ? 1 : 0, data, sizeBytes, headRoom, tailRoom,
                                              samples);
        });
    }

private:
    IVDMediaOutputStream& m_stream;
};

// Defined here because unique_ptr needs the complete Stream type to delete it. Members go in
// reverse order of declaration: the wrappers, then the writer, then the I/O object the writer was
// given.
AviRecordingOutput::~AviRecordingOutput() = default;

OutputStream& AviRecordingOutput::addVideoStream() {
    IVDMediaOutputStream* stream =
        guarded([&] { return static_cast<IVDMediaOutputStream*>(m_file->addVideoStream()); });
    // The caller gets a reference to this wrapper; a second call would replace the wrapper and
    // leave the earlier reference dangling.
    m_video = std::make_unique<Stream>(*stream);
    return *m_video;
}

OutputStream& AviRecordingOutput::addAudioStream() {
    IVDMediaOutputStream* stream =
        guarded([&] { return static_cast<IVDMediaOutputStream*>(m_file->addAudioStream()); });
    // The writer can refuse a sound track by returning null instead of throwing, so that case is
    // turned into the same error type here.
    if (!stream) throw RecordingOutputError("The recording file refused its sound track.");
    m_audio = std::make_unique<Stream>(*stream);
    return *m_audio;
}

void AviRecordingOutput::openOutput() {
    guarded([&] { return m_file->openOutput(m_io.get()); });
}

int64_t AviRecordingOutput::bytesWritten() const {
    return m_file ? m_file->bytesWritten() : 0;
}

void AviRecordingOutput::closeOutput() {
    // An error thrown while the file is being finished reaches the caller from here; the defaulted
    // destructor does not call this method.
    guarded([&] {
        m_file->closeOutput();
        return 0;
    });
}

}  // namespace zentrel::engine

/*
 * Wraps an output so that audio chunks go through the frame writer while it runs and directly to
 * the wrapped stream otherwise.
 */
#include "engine/WriterRoutedOutput.h"

namespace zentrel::engine {

class WriterRoutedOutput::Stream : public OutputStream {
public:
    Stream(OutputStream& stream, FrameWriterThread& writer) : m_stream(stream), m_writer(writer) {}

    // Format and header are set before the file opens, while no writer thread runs.
    void setFormat(const std::vector<uint8_t>& format) override { m_stream.setFormat(format); }
    void setHeader(const StreamHeader& header) override { m_stream.setHeader(header); }
    void writeChunk(bool keyFrame, const void* data, uint32_t sizeBytes,
                    uint32_t samples) override {
        // Asked for each chunk, because the stream is created before the writer starts and
        // outlives its run.
        if (m_writer.running()) {
            m_writer.postChunk(m_stream, keyFrame, data, sizeBytes, samples);
        } else {
            m_stream.writeChunk(keyFrame, data, sizeBytes, samples);
        }
    }

private:
    OutputStream& m_stream;
    FrameWriterThread& m_writer;
};

WriterRoutedOutput::WriterRoutedOutput(RecordingOutput& output, FrameWriterThread& writer)
    : m_output(output), m_writer(writer) {}

WriterRoutedOutput::~WriterRoutedOutput() = default;

// The returned reference ends with this object, or with a second call, which replaces the wrapper.
OutputStream& WriterRoutedOutput::addAudioStream() {
    m_audio = std::make_unique<Stream>(m_output.addAudioStream(), m_writer);
    return *m_audio;
}

}  // namespace zentrel::engine

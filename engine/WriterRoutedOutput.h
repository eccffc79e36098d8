#pragma once

#include <memory>

#include "engine/FrameWriterThread.h"
#include "engine/RecordingOutput.h"

namespace zentrel::engine {

// The recording's output as the sound track sees it: while the writer thread runs, the sound's
// chunks are handed to it, behind the frames the UI thread handed over before them, so the
// file is written by one thread only and in the order the UI thread's queue gives; before the
// thread starts and after it has been joined they go into the file directly. UI thread.
class WriterRoutedOutput : public RecordingOutput {
public:
    WriterRoutedOutput(RecordingOutput& output, FrameWriterThread& writer);
    ~WriterRoutedOutput() override;

    OutputStream& addVideoStream() override { return m_output.addVideoStream(); }
    OutputStream& addAudioStream() override;
    void openOutput() override { m_output.openOutput(); }
    void closeOutput() override { m_output.closeOutput(); }
    int64_t bytesWritten() const override { return m_output.bytesWritten(); }

private:
    class Stream;

    RecordingOutput& m_output;
    FrameWriterThread& m_writer;
    std::unique_ptr<Stream> m_audio;
};

}  // namespace zentrel::engine

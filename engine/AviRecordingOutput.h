#pragma once

#include <memory>
#include <string>

#include "avi/AVIOutputFile.h"
#include "avi/SampleFileIO.h"
#include "engine/RecordingOutput.h"

namespace zentrel::engine {

// The recording's file: the program's AVI writer on a file I/O object for the output path.
// Turns the file layer's texts and the writer's codes into RecordingOutputError, so that every
// failure reaches the user with a text. One thread at a time (the program's AVI writer is not
// thread-safe): see RecordingOutput.
class AviRecordingOutput : public RecordingOutput {
public:
    // Creates (replaces) the file; throws RecordingOutputError with the file layer's text.
    explicit AviRecordingOutput(const std::string& path);
    ~AviRecordingOutput() override;

    OutputStream& addVideoStream() override;
    OutputStream& addAudioStream() override;
    void openOutput() override;
    void closeOutput() override;
    int64_t bytesWritten() const override;

    // The text shown for a writer code.
    static std::string describe(VDMediaOutputAVIFileError error);

private:
    class Stream;

    std::unique_ptr<SampleFileIO> m_io;
    std::unique_ptr<AVIOutputFile> m_file;
    std::unique_ptr<Stream> m_video;
    std::unique_ptr<Stream> m_audio;
};

}  // namespace zentrel::engine

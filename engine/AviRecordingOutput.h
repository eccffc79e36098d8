#pragma once

#include <memory>
#include <string>

#include "avi/AVIOutputFile.h"
#include "avi/SampleFileIO.h"
#include "engine/RecordingOutput.h"

namespace zentrel::engine {

// The recording's file: the program's AVI writer on a file I/O object for the output path.
// Turns the file layer's texts and the writer's codes into RecordingOutputError, so that every
// failure reaches the user with a text. UI thread only.
class AviRecordingOutput : public RecordingOutput, private VideoOutputStream {
public:
    // Creates (replaces) the file; throws RecordingOutputError with the file layer's text.
    explicit AviRecordingOutput(const std::string& path);
    ~AviRecordingOutput() override;

    VideoOutputStream& addVideoStream() override;
    void openOutput() override;
    void closeOutput() override;

    // The writer itself, for the sound track's audio stream.
    AVIOutputFile& file() { return *m_file; }

    // The text shown for a writer code.
    static std::string describe(VDMediaOutputAVIFileError error);

private:
    void setFormat(const std::vector<uint8_t>& format) override;
    void setHeader(const StreamHeader& header) override;
    void writeChunk(bool keyFrame, const void* data, uint32_t sizeBytes, uint32_t samples) override;

    std::unique_ptr<SampleFileIO> m_io;
    std::unique_ptr<AVIOutputFile> m_file;
    IVDMediaOutputStream* m_video = nullptr;
};

}  // namespace zentrel::engine

#pragma once

#include "avi/IVDMediaOutputFileIO.h"
#include "avi/IVDMediaOutputStream.h"

namespace zentrel {

// A media file being written. All calls come from the recording's UI thread.
class IVDMediaOutput {
public:
    // Frees streams and buffers; never closes or deletes the file I/O object.
    virtual ~IVDMediaOutput() = default;

    // Writes the header and begins the data; the streams must all exist. The
    // file I/O object stays the caller's. Returns true; failures are thrown.
    virtual bool openOutput(IVDMediaOutputFileIO* io) = 0;
    // Writes the indexes, the final headers and closes the file I/O object.
    // Does nothing unless open.
    virtual void closeOutput() = 0;
    virtual IVDMediaOutputStream* addAudioStream() = 0;
    virtual IVDMediaOutputStream* addVideoStream() = 0;
    // The first sound or video stream created, or null.
    virtual IVDMediaOutputStream* audioStream() = 0;
    virtual IVDMediaOutputStream* videoStream() = 0;
};

}  // namespace zentrel

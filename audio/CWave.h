#pragma once

#include "audio/CWaveBlockList.h"
#include "audio/WaveFormat.h"

namespace zentrel {

class CWaveInDevice;
class CWaveNotifyObj;

// The sound format of the next recording plus the blocks captured for it.
// Lives as long as the program. UI thread only.
class CWave {
public:
    CWave() = default;
    CWave(const CWave&) = delete;
    CWave& operator=(const CWave&) = delete;

    static bool isSupportedRate(int rateHz);
    static bool isSupportedBits(int bits);

    // Refuses anything but 8000/11025/22050/44100 Hz at 8 or 16 bits and then
    // leaves the current format as it is.
    bool setPcmFormat(int rateHz, int bits, int samples);
    void clearBlocks() { m_blocks.clear(); }

    bool startCapture(CWaveInDevice* device, int bufferBytes, CWaveNotifyObj* notify,
                      bool startNow);
    void stopCapture();

    const WaveFormat& format() const { return m_format; }
    CWaveBlockList& blocks() { return m_blocks; }
    CWaveInDevice* device() const { return m_device; }
    CWaveNotifyObj* notifyObj() const { return m_notify; }

private:
    WaveFormat m_format;
    CWaveBlockList m_blocks;
    CWaveInDevice* m_device = nullptr;
    CWaveNotifyObj* m_notify = nullptr;
};

}  // namespace zentrel

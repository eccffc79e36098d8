#pragma once

namespace zentrel {

class CWave;
class CWaveBlock;

// Told about every buffer the wave-in device returns with data. The block has
// just been appended to the wave's block list; the receiver decides its fate.
// Called on the UI thread.
class CWaveNotifyObj {
public:
    virtual ~CWaveNotifyObj() = default;
    virtual void newData(CWave* wave, CWaveBlock* block) = 0;
};

}  // namespace zentrel

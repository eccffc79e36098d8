#pragma once

#include "audio/CWaveNotifyObj.h"
#include "queue/MessageQueue.h"

namespace zentrel {

// The recorder's notification object: hands every block with samples to the
// main dialog as a posted WM_TIMER whose id is the block's address (always
// above the frame loop's ids 0 to 2). From the post on, the receiver owns the
// block: it must take it with takePostedBlock() and delete it. UI thread.
class CZtWaveNotifyObj : public CWaveNotifyObj {
public:
    explicit CZtWaveNotifyObj(MessageQueue& queue) : m_queue(queue) {}

    void newData(CWave* wave, CWaveBlock* block) override;

    // True for the WM_TIMER messages that carry a sound block.
    static bool isBlockMessage(const WindowMessage& message);
    static std::unique_ptr<CWaveBlock> takePostedBlock(const WindowMessage& message);

private:
    MessageQueue& m_queue;
};

}  // namespace zentrel

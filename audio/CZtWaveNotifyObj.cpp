#include "audio/CZtWaveNotifyObj.h"

#include "audio/CWave.h"

namespace zentrel {

void CZtWaveNotifyObj::newData(CWave* wave, CWaveBlock* block) {
    // Take exactly this block out of the list: the list's head could be an
    // older block, and taking that one instead would leave this block owned
    // twice.
    std::unique_ptr<CWaveBlock> owned = wave->blocks().take(block);
    if (!owned) return;
    if (owned->sampleCount() == 0) return;
    m_queue.post(WindowMessage{WindowId::MainDialog, msg::WM_TIMER,
                               reinterpret_cast<uintptr_t>(owned.release()), 0});
}

bool CZtWaveNotifyObj::isBlockMessage(const WindowMessage& message) {
    return message.message == msg::WM_TIMER && message.wParam > msg::TimerFrameDropped;
}

std::unique_ptr<CWaveBlock> CZtWaveNotifyObj::takePostedBlock(const WindowMessage& message) {
    if (!isBlockMessage(message)) return nullptr;
    return std::unique_ptr<CWaveBlock>(reinterpret_cast<CWaveBlock*>(message.wParam));
}

}  // namespace zentrel

#pragma once

#include <functional>

#include "engine/CaptureTimer.h"
#include "timer/OneShotTimer.h"

namespace zentrel::engine {

// The capture tick's timer on the program's one-shot timer thread.
class OneShotCaptureTimer : public CaptureTimer {
public:
    void arm(int32_t delayMs, std::function<void()> tick) override {
        m_timer.arm(delayMs, std::move(tick));
    }
    void cancel() override { m_timer.cancel(); }
    int64_t nowMs() override { return OneShotTimer::nowMs(); }

private:
    OneShotTimer m_timer;
};

}  // namespace zentrel::engine

#pragma once

#include <chrono>
#include <thread>

#include "PrivateSoundServer.h"
#include "audio/CWave.h"
#include "pulse/PulseWaveInDriver.h"

namespace zentrel::test {

// A private sound server whose sine already flows at a short latency. The
// null sink renders in two-second blocks while nobody asks for less, and only
// notices a new low-latency reader at the end of the block it is in, so every
// fresh reader would wait up to two seconds for its first sound. A reader of
// our own that stays connected for the server's life (and drops what it
// reads) keeps the sink at the short latency, so timed recordings start with
// sound at once, as they would on a microphone.
class FlowingSoundServer {
public:
    explicit FlowingSoundServer(int sineHz = 440) : m_server(sineHz) {
        if (!m_server.ready()) return;
        CWave wave;
        wave.setPcmFormat(8000, 8, 0);
        if (!m_keeper.open(wave.format(), [](std::unique_ptr<WaveBuffer>) {})) return;
        m_keeper.start();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        while (std::chrono::steady_clock::now() < deadline) {
            if (m_keeper.overrunBytes() > 0) {
                m_flowing = true;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    ~FlowingSoundServer() {
        m_keeper.close();
        m_server.stop();
    }

    bool ready() const { return m_flowing; }
    std::string serverString() const { return m_server.serverString(); }
    void stop() {
        m_keeper.close();
        m_server.stop();
    }

private:
    PrivateSoundServer m_server;
    PulseWaveInDriver m_keeper{m_server.serverString()};
    bool m_flowing = false;
};

}  // namespace zentrel::test

#pragma once

// Real compressed frames for decoder tests: MJPEG from libavcodec.

#include <cstdint>
#include <vector>

struct AVCodecContext;
struct AVFrame;
struct AVPacket;

namespace zentrel::test {

class MjpegEncoder {
public:
    MjpegEncoder(int width, int height);
    ~MjpegEncoder();
    MjpegEncoder(const MjpegEncoder&) = delete;
    MjpegEncoder& operator=(const MjpegEncoder&) = delete;

    // One JPEG picture of a moving gradient; `index` moves it.
    std::vector<unsigned char> encode(int index);

private:
    AVCodecContext* m_context = nullptr;
    AVFrame* m_frame = nullptr;
    AVPacket* m_packet = nullptr;
};

}  // namespace zentrel::test

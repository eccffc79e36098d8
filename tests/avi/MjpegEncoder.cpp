/*
 * Fills one reusable YUV frame with a pattern that depends on the index and has libavcodec
 * compress it to a JPEG picture. The constructor prepares the context, frame and packet that each
 * encode call shares, and the destructor frees them. A codec failure is thrown as
 * std::runtime_error.
 */
#include "MjpegEncoder.h"

#include <stdexcept>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/imgutils.h>
}

namespace zentrel::test {

MjpegEncoder::MjpegEncoder(int width, int height) {
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MJPEG);
    if (codec == nullptr) throw std::runtime_error("no MJPEG encoder");
    m_context = avcodec_alloc_context3(codec);
    m_context->width = width;
    m_context->height = height;
    m_context->pix_fmt = AV_PIX_FMT_YUVJ420P;
    m_context->time_base = AVRational{1, 25};
    // Makes the encoder follow the quality set on each frame in encode rather than a bit rate.
    m_context->flags |= AV_CODEC_FLAG_QSCALE;
    if (avcodec_open2(m_context, codec, nullptr) < 0) throw std::runtime_error("MJPEG open");
    m_frame = av_frame_alloc();
    m_frame->format = m_context->pix_fmt;
    m_frame->width = width;
    m_frame->height = height;
    if (av_frame_get_buffer(m_frame, 0) < 0) throw std::runtime_error("MJPEG frame");
    m_packet = av_packet_alloc();
}

MjpegEncoder::~MjpegEncoder() {
    av_packet_free(&m_packet);
    av_frame_free(&m_frame);
    avcodec_free_context(&m_context);
}

std::vector<unsigned char> MjpegEncoder::encode(int index) {
    // The encoder may still hold a reference to the last picture's buffer.
    av_frame_make_writable(m_frame);
    // Luma wraps at 256: pixel (10, 20) is 30 at index 0 and 34 at index 1.
    for (int y = 0; y < m_frame->height; ++y)
        for (int x = 0; x < m_frame->width; ++x)
            m_frame->data[0][y * m_frame->linesize[0] + x] =
                static_cast<std::uint8_t>((x + y + 4 * index) & 0xFF);
    // Chroma planes have half the width and height in 4:2:0.
    for (int y = 0; y < m_frame->height / 2; ++y)
        for (int x = 0; x < m_frame->width / 2; ++x) {
            m_frame->data[1][y * m_frame->linesize[1] + x] = static_cast<std::uint8_t>(128 + x);
            m_frame->data[2][y * m_frame->linesize[2] + x] = static_cast<std::uint8_t>(128 - y);
        }
    m_frame->pts = index;
    m_frame->quality = FF_QP2LAMBDA * 4;
    if (avcodec_send_frame(m_context, m_frame) < 0) throw std::runtime_error("MJPEG send");
    if (avcodec_receive_packet(m_context, m_packet) < 0) throw std::runtime_error("MJPEG receive");
    // Copied first, because the unref releases the packet's data.
    std::vector<unsigned char> out(m_packet->data, m_packet->data + m_packet->size);
    av_packet_unref(m_packet);
    return out;
}

}  // namespace zentrel::test

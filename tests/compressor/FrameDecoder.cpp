#include "FrameDecoder.h"

#include <cmath>
#include <cstring>

#include "media/FourCC.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

namespace zentrel::compressor::testing {

namespace {

AVCodecID decoderFor(std::uint32_t compression) {
    struct Tag {
        std::uint32_t code;
        AVCodecID id;
    };
    static const Tag tags[] = {
        {1, AV_CODEC_ID_MSRLE},
        {makeFourCC("CRAM"), AV_CODEC_ID_MSVIDEO1},
        {makeFourCC("MSVC"), AV_CODEC_ID_MSVIDEO1},
        {makeFourCC("ZMBV"), AV_CODEC_ID_ZMBV},
        {makeFourCC("FFV1"), AV_CODEC_ID_FFV1},
        {makeFourCC("ULRG"), AV_CODEC_ID_UTVIDEO},
        {makeFourCC("HFYU"), AV_CODEC_ID_HUFFYUV},
        {makeFourCC("MJPG"), AV_CODEC_ID_MJPEG},
        {makeFourCC("FMP4"), AV_CODEC_ID_MPEG4},
        {makeFourCC("H264"), AV_CODEC_ID_H264},
        {makeFourCC("MPNG"), AV_CODEC_ID_PNG},
        {makeFourCC("cvid"), AV_CODEC_ID_CINEPAK},
    };
    for (const auto& tag : tags) {
        if (tag.code == compression) return tag.id;
    }
    return AV_CODEC_ID_NONE;
}

FrameDecoder::Picture toBgr24(const AVFrame& frame) {
    // swscale may write a little past the last row's end: give it room, then trim.
    const std::size_t sizeBytes = static_cast<std::size_t>(frame.width) * frame.height * 3;
    FrameDecoder::Picture picture(sizeBytes + 256);
    // The accurate path: the fast YUV to RGB one smears the right edge of widths that are not
    // a multiple of 8, which would be blamed on the encoder.
    SwsContext* scaler = sws_getContext(
        frame.width, frame.height, static_cast<AVPixelFormat>(frame.format), frame.width,
        frame.height, AV_PIX_FMT_BGR24, SWS_POINT | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, nullptr,
        nullptr, nullptr);
    std::uint8_t* planes[4] = {picture.data(), nullptr, nullptr, nullptr};
    int strides[4] = {frame.width * 3, 0, 0, 0};
    sws_scale(scaler, frame.data, frame.linesize, 0, frame.height, planes, strides);
    sws_freeContext(scaler);
    picture.resize(sizeBytes);
    return picture;
}

}  // namespace

std::vector<FrameDecoder::Picture> FrameDecoder::decode(
    const BitmapInfo& format, const std::vector<std::vector<std::uint8_t>>& packets,
    std::size_t from, std::string& error) {
    std::vector<Picture> pictures;
    const AVCodec* codec = avcodec_find_decoder(decoderFor(format.header.compression));
    if (codec == nullptr) {
        error = "no decoder for the compression code";
        return pictures;
    }
    AVCodecContext* context = avcodec_alloc_context3(codec);
    context->width = format.header.width;
    context->height = format.header.height;
    context->codec_tag = format.header.compression;
    context->bits_per_coded_sample = format.header.bitCount;
    context->flags |= AV_CODEC_FLAG_LOW_DELAY;
    context->err_recognition = AV_EF_EXPLODE | AV_EF_CRCCHECK;
    if (!format.trailer.empty()) {
        context->extradata = static_cast<std::uint8_t*>(
            av_mallocz(format.trailer.size() + AV_INPUT_BUFFER_PADDING_SIZE));
        std::memcpy(context->extradata, format.trailer.data(), format.trailer.size());
        context->extradata_size = static_cast<int>(format.trailer.size());
    }
    if (avcodec_open2(context, codec, nullptr) < 0) {
        error = "decoder does not open";
        avcodec_free_context(&context);
        return pictures;
    }
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    auto drain = [&]() {
        while (avcodec_receive_frame(context, frame) >= 0) {
            if (frame->decode_error_flags != 0) error = "decode error flags set";
            pictures.push_back(toBgr24(*frame));
            av_frame_unref(frame);
        }
    };
    for (std::size_t i = from; i < packets.size() && error.empty(); ++i) {
        av_new_packet(packet, static_cast<int>(packets[i].size()));
        std::memcpy(packet->data, packets[i].data(), packets[i].size());
        packet->pts = static_cast<std::int64_t>(i);
        packet->flags = 0;
        const int result = avcodec_send_packet(context, packet);
        av_packet_unref(packet);
        if (result < 0) {
            error = "decoder refused packet " + std::to_string(i);
            break;
        }
        drain();
    }
    avcodec_send_packet(context, nullptr);
    drain();
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&context);
    return pictures;
}

double FrameDecoder::psnr(const Picture& a, const Picture& b) {
    if (a.size() != b.size() || a.empty()) return 0;
    double sum = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const double d = static_cast<double>(a[i]) - b[i];
        sum += d * d;
    }
    if (sum == 0) return 99;
    const double mse = sum / static_cast<double>(a.size());
    return 10 * std::log10(255.0 * 255.0 / mse);
}

}  // namespace zentrel::compressor::testing

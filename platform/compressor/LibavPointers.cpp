#include "compressor/LibavPointers.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/dict.h>
#include <libavutil/frame.h>
}

namespace zentrel::compressor {

void LibavDeleter::operator()(AVCodecContext* context) const {
    avcodec_free_context(&context);
}

void LibavDeleter::operator()(AVFrame* frame) const {
    av_frame_free(&frame);
}

void LibavDeleter::operator()(AVPacket* packet) const {
    av_packet_free(&packet);
}

void LibavDeleter::operator()(AVDictionary* dictionary) const {
    av_dict_free(&dictionary);
}

}  // namespace zentrel::compressor

#pragma once

#include <memory>

struct AVCodecContext;
struct AVDictionary;
struct AVFrame;
struct AVPacket;

namespace zentrel::compressor {

// Owning pointers for the libav objects a compressor holds, so that every early return and
// every failure frees what was allocated without a hand-written free on each path. The
// deleters live in the source file: users of the compressor see no libav header.
struct LibavDeleter {
    void operator()(AVCodecContext* context) const;
    void operator()(AVFrame* frame) const;
    void operator()(AVPacket* packet) const;
    void operator()(AVDictionary* dictionary) const;
};

using CodecContextPtr = std::unique_ptr<AVCodecContext, LibavDeleter>;
using FramePtr = std::unique_ptr<AVFrame, LibavDeleter>;
using PacketPtr = std::unique_ptr<AVPacket, LibavDeleter>;
using DictionaryPtr = std::unique_ptr<AVDictionary, LibavDeleter>;

}  // namespace zentrel::compressor

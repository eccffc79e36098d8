#pragma once

#include <map>
#include <memory>
#include <string>
#include <tuple>

#include "compressor/BandedScaler.h"
#include "compressor/CodecTable.h"
#include "compressor/CompressorSettingsStore.h"
#include "compressor/LibavPointers.h"
#include "compressor/VideoCompressor.h"

struct AVCodec;
struct AVCodecContext;
struct AVFrame;
struct AVPacket;

namespace zentrel::compressor {

// A compressor backed by a libavcodec encoder, described by one entry of the codec table.
// Owned and used by one thread at a time (the one compressing the recording's frames).
class LibavVideoCompressor : public VideoCompressor {
public:
    // nullptr when the build of libavcodec lacks the entry's encoder.
    static std::unique_ptr<LibavVideoCompressor> create(const CodecEntry& entry,
                                                        CompressorOpenMode mode,
                                                        CompressorSettingsStore* store);
    ~LibavVideoCompressor() override;

    CompressorInfo info() const override;
    bool acceptsInput(const BitmapInfo& input) const override;
    std::optional<BitmapInfo> outputFormat(const BitmapInfo& input) const override;
    bool beginSequence(const BitmapInfo& input, int quality, int keyFrameRate) override;
    std::optional<CompressedFrame> compressFrame(const std::uint8_t* bits) override;
    bool changePalette(std::span<const std::uint8_t> colourTable) override;
    void endSequence() override;
    std::vector<CompressorOption> options() const override;
    bool setOption(const std::string& name, const std::string& value) override;
    void resetOptions() override;
    bool saveConfiguration() override;
    std::string lastError() const override { return m_lastError; }

    // What the running sequence hands the encoder, as ffmpeg command-line arguments would
    // name it: "encoder", "pix_fmt" and every option set. Lets a benchmark run its peer with
    // exactly the same settings.
    std::map<std::string, std::string> effectiveSettings() const { return m_effective; }

private:
    LibavVideoCompressor(const CodecEntry& entry, const AVCodec* codec, CompressorOpenMode mode,
                         CompressorSettingsStore* store);

    // Opens an encoder context for this input; nullptr and m_lastError on failure.
    CodecContextPtr openContext(const BitmapInfo& input, int quality, int keyFrameRate,
                                std::map<std::string, std::string>* effective) const;
    BitmapInfo formatOfContext(const AVCodecContext& context) const;
    bool convertInput(const std::uint8_t* bits);
    // beginSequence's set-up for a first frame as fast as the others.
    bool prepareFirstFrame();
    bool primeEncoder();
    FramePtr allocateFrame() const;
    bool takeWritableFrame();
    void takePalette(std::span<const std::uint8_t> colourTable);
    bool isHidden(const std::string& name) const;

    const CodecEntry& m_entry;
    const AVCodec* m_codec;
    CompressorOpenMode m_mode;
    CompressorSettingsStore* m_store;
    CompressorSettings m_settings;
    mutable std::string m_lastError;
    // Query answers by (width, height, bit count): an answer costs an encoder open.
    mutable std::map<std::tuple<int, int, int>, bool> m_acceptedInputs;

    // The frames are declared before the context so that the context, which may still hold
    // references to them, is destroyed first.
    std::vector<FramePtr> m_frames;
    CodecContextPtr m_context;
    // The frame being filled, one of m_frames. Some encoders (FFV1) keep a reference to the
    // last frame they were given; the next frame then goes into another one of the set instead
    // of a fresh buffer, so that the steady state neither allocates nor copies a frame.
    AVFrame* m_frame = nullptr;
    PacketPtr m_packet;
    BandedScaler m_scaler;
    // Palette and 5-5-5 input for a codec that wants planar or YUV pixels goes through bgr0
    // first: swscale widens those exactly only into packed RGB, its other paths pass through
    // YUV and lose the last bits. 24-bit input for YUV codecs too (see beginSequence).
    BandedScaler m_stageScaler;
    std::vector<std::uint8_t> m_expanded;
    BitmapInfo m_input;
    int m_inputPixelFormat = -1;
    // The frames' rows run bottom-up, as the screen's do (readsFramesThroughLinesize).
    bool m_bottomUpFrames = false;
    std::uint32_t m_palette[256] = {};
    int m_quantiser = 0;
    std::int64_t m_frameIndex = 0;
    // Nonzero once primeEncoder has run: the key-frame group the frames are steered to.
    int m_steeredGroup = 0;
    std::map<std::string, std::string> m_effective;
};

}  // namespace zentrel::compressor

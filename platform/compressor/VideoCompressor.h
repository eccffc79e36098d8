#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "media/BitmapInfo.h"
#include "media/FourCC.h"

namespace zentrel::compressor {

// What the enumeration and an open compressor tell about themselves.
struct CompressorInfo {
    FourCC handler = 0;
    std::string name;           // short name, e.g. "MS Video 1"
    std::string description;    // the text the compressor list shows
    bool configurable = false;  // has options for a configuration dialog
};

// One option of a compressor, enough to generate a configuration dialog for it.
struct CompressorOption {
    enum class Kind { Integer = 1, Real, Flag, Choice, Text };
    struct Choice {
        std::string name;  // the value text that setOption takes
        std::string help;
    };
    std::string name;
    std::string help;
    Kind kind = Kind::Integer;
    double minimum = 0;
    double maximum = 0;
    std::string defaultValue;
    std::string value;            // the value in effect: the saved configuration or the default
    std::vector<Choice> choices;  // for Kind::Choice
};

// One compressed frame. The bytes belong to the compressor and stay valid until the next
// compressFrame or endSequence.
struct CompressedFrame {
    const std::uint8_t* data = nullptr;
    std::size_t sizeBytes = 0;
    bool keyFrame = false;
};

// Readable bytes a frame handed to compressFrame carries after its last pixel: libswscale's
// packed-pixel readers load whole words and read up to a word past the last pixel of a row.
inline constexpr std::size_t InputPaddingBytes = 64;

enum class CompressorOpenMode { Compress = 1, FastCompress, Query };

// An open compressor. Used by one thread at a time, never by two at once: the recorder opens it
// and begins the sequence on the user-interface thread, its writer thread then drives it
// (compressFrame, changePalette), and the user-interface thread ends the sequence and closes it
// after that thread has been joined. A hand-over between threads is a synchronisation point
// (the thread's start and join), so an implementation needs no locks of its own.
class VideoCompressor {
public:
    virtual ~VideoCompressor() = default;

    virtual CompressorInfo info() const = 0;

    // Whether frames of this format can be compressed; answers before anything is started, so
    // an unsuitable size or depth is known up front rather than failing on the first frame.
    virtual bool acceptsInput(const BitmapInfo& input) const = 0;

    // The compressed stream's format for this input: header plus the codec's extra data (or
    // the colour table for palette output). nullopt when the input is not accepted.
    virtual std::optional<BitmapInfo> outputFormat(const BitmapInfo& input) const = 0;

    // Starts sequential compression. quality 0 (smallest) to 10000 (best); keyFrameRate: every
    // n-th frame is a key frame, 1 makes all of them key frames, 0 only the first. False when
    // the input is refused, the compressor was opened for querying, or the codec does not open.
    virtual bool beginSequence(const BitmapInfo& input, int quality, int keyFrameRate) = 0;

    // Compresses one frame of the sequence's input format (frameSizeBytes() bytes, bottom-up,
    // followed by InputPaddingBytes readable bytes). Every frame in gives exactly one frame out
    // at once; nullopt means the compression failed.
    virtual std::optional<CompressedFrame> compressFrame(const std::uint8_t* bits) = 0;

    // The screen's palette changed while an 8-bit sequence runs: the colour table (4 bytes per
    // entry: blue, green, red, reserved) applies from the next frame on, and outputFormat()
    // shows it where the output carries one. False when no 8-bit sequence runs.
    virtual bool changePalette(std::span<const std::uint8_t> colourTable) = 0;

    // Ends the sequence; a new one may begin afterwards. Harmless when none runs.
    virtual void endSequence() = 0;

    // The options a configuration dialog offers, with the values in effect.
    virtual std::vector<CompressorOption> options() const = 0;

    // Changes one option for this compressor; false when the name or the value is refused.
    // Takes effect at the next beginSequence.
    virtual bool setOption(const std::string& name, const std::string& value) = 0;

    // Puts every option back to the codec's default.
    virtual void resetOptions() = 0;

    // Keeps the current option values in the service's own store, so that every later open of
    // this compressor uses them. False when the store could not save.
    virtual bool saveConfiguration() = 0;

    // Why the last call failed, for logs and tests.
    virtual std::string lastError() const = 0;
};

}  // namespace zentrel::compressor

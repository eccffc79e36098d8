#include "avi/AviKeyFrameGuess.h"

#include <cctype>

namespace zentrel {

namespace {

FourCC upper(FourCC code) {
    FourCC out = 0;
    for (int i = 0; i < 4; ++i) {
        const auto c = static_cast<unsigned char>(code >> (8 * i));
        out |= static_cast<FourCC>(std::toupper(c)) << (8 * i);
    }
    return out;
}

// An H.264 byte stream with an IDR slice (NAL unit type 5).
bool hasIdrSlice(const std::uint8_t* p, std::size_t n) {
    for (std::size_t i = 0; i + 3 < n; ++i) {
        if (p[i] == 0 && p[i + 1] == 0 && p[i + 2] == 1) {
            const int type = p[i + 3] & 0x1F;
            if (type == 5) return true;
            if (type == 1) return false;  // a non-IDR slice came first
        }
    }
    return false;
}

// An MPEG-4 part 2 frame whose first VOP is intra coded.
bool hasIntraVop(const std::uint8_t* p, std::size_t n) {
    for (std::size_t i = 0; i + 4 < n; ++i) {
        if (p[i] == 0 && p[i + 1] == 0 && p[i + 2] == 1 && p[i + 3] == 0xB6) {
            return (p[i + 4] >> 6) == 0;
        }
    }
    return false;
}

}  // namespace

bool AviKeyFrameGuess::isKeyFrame(FourCC compression, const std::uint8_t* lead,
                                  std::size_t leadBytes, std::uint32_t sizeBytes,
                                  std::int64_t codedIndex, std::int32_t interval) {
    // A dropped frame is an empty chunk, written as a delta that repeats the last frame.
    if (sizeBytes == 0) return false;
    if (compression == BitmapRgb || compression == makeFourCC("DIB ")) return true;
    const FourCC code = upper(compression);
    if (code == makeFourCC("MJPG") || code == makeFourCC("HFYU") || code == makeFourCC("MPNG") ||
        (code & 0xFFFF) == makeFourCC('U', 'L', 0, 0)) {
        return true;  // intra-only: every frame stands alone
    }
    if (code == makeFourCC("ZMBV")) return leadBytes > 0 && (lead[0] & 1) != 0;
    if (code == makeFourCC("H264") || code == makeFourCC("X264") || code == makeFourCC("AVC1")) {
        return hasIdrSlice(lead, leadBytes);
    }
    if (code == makeFourCC("FMP4") || code == makeFourCC("XVID") || code == makeFourCC("DIVX") ||
        code == makeFourCC("MP4V")) {
        return hasIntraVop(lead, leadBytes);
    }
    return codedIndex == 0 || (interval > 0 && codedIndex % interval == 0);
}

}  // namespace zentrel

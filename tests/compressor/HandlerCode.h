#pragma once

#include <cstdint>
#include <string_view>

#include "media/FourCC.h"

namespace zentrel::compressor::testing {

// The handler code of a codec named at run time (a test parameter), first character in the
// lowest byte as the file stores it; read byte by byte, since the text need not be aligned.
inline FourCC handlerCode(std::string_view text) {
    FourCC code = 0;
    for (std::size_t i = 0; i < 4 && i < text.size(); ++i) {
        code |= static_cast<FourCC>(static_cast<std::uint8_t>(text[i])) << (8 * i);
    }
    return code;
}

}  // namespace zentrel::compressor::testing

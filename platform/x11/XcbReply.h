#pragma once

#include <cstdlib>
#include <memory>

namespace zentrel {

// xcb hands every reply out as a malloc'd block that the caller must free.
struct XcbReplyDeleter {
    void operator()(void* reply) const { std::free(reply); }
};

template <typename T>
using XcbReply = std::unique_ptr<T, XcbReplyDeleter>;

}  // namespace zentrel

/*
 * Asks the X server for one window's size and root position over a connection that lives only for
 * the call, giving nothing as soon as a step fails.
 */
#include "ui/X11WindowArea.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace zentrel {

std::optional<WindowArea> X11WindowArea::lookup(int64_t handle) {
    // Window ids have 32 bits; the cast below would cut a larger number down to some other id.
    if (handle <= 0 || handle > 0xFFFFFFFFll) return std::nullopt;
    std::unique_ptr<xcb_connection_t, void (*)(xcb_connection_t*)> connection(
        xcb_connect(nullptr, nullptr), xcb_disconnect);
    xcb_connection_t* c = connection.get();
    if (xcb_connection_has_error(c)) return std::nullopt;
    const auto window = static_cast<xcb_window_t>(handle);
    auto* geometry = xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr);
    if (!geometry) return std::nullopt;
    // The geometry's own x and y are relative to the parent window, so the origin is translated to
    // the root.
    auto* translated = xcb_translate_coordinates_reply(
        c, xcb_translate_coordinates(c, window, geometry->root, 0, 0), nullptr);
    std::optional<WindowArea> rect;
    if (translated) {
        rect = WindowArea{translated->dst_x, translated->dst_y, geometry->width, geometry->height};
    }
    free(translated);
    free(geometry);
    return rect;
}

}  // namespace zentrel

#include "ui/X11InstanceFinder.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "ui/InstanceProtocol.h"
#include "ui/X11RemoteInstance.h"

namespace zentrel {

namespace {

// A property's value as bytes; empty when the window has none.
std::string propertyBytes(xcb_connection_t* c, xcb_window_t window, xcb_atom_t property,
                          xcb_atom_t type, uint32_t maxLongs) {
    if (property == XCB_NONE) return {};
    auto* reply = xcb_get_property_reply(
        c, xcb_get_property(c, 0, window, property, type, 0, maxLongs), nullptr);
    if (!reply) return {};
    std::string bytes;
    if (reply->type != XCB_NONE) {
        const int length = xcb_get_property_value_length(reply);
        if (length > 0) {
            bytes.assign(static_cast<const char*>(xcb_get_property_value(reply)),
                         static_cast<size_t>(length));
        }
    }
    free(reply);
    return bytes;
}

std::vector<xcb_window_t> windowList(const std::string& bytes) {
    std::vector<xcb_window_t> windows(bytes.size() / sizeof(xcb_window_t));
    if (!windows.empty()) std::memcpy(windows.data(), bytes.data(), windows.size() * 4);
    return windows;
}

}  // namespace

X11InstanceFinder::X11InstanceFinder() {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return;
    }
    m_connection.reset(c, xcb_disconnect);
    m_root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
}

X11InstanceFinder::X11InstanceFinder(std::shared_ptr<xcb_connection_t> connection)
    : m_connection(std::move(connection)) {
    if (m_connection)
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection.get())).data->root;
}

xcb_atom_t X11InstanceFinder::internAtom(xcb_connection_t* c, const char* name, bool onlyIfExists) {
    auto* reply = xcb_intern_atom_reply(
        c, xcb_intern_atom(c, onlyIfExists ? 1 : 0, static_cast<uint16_t>(std::strlen(name)), name),
        nullptr);
    if (!reply) return XCB_NONE;
    const xcb_atom_t atom = reply->atom;
    free(reply);
    return atom;
}

std::string X11InstanceFinder::windowTitle(xcb_connection_t* c, xcb_window_t window) {
    // The title is compared on its first 255 characters only; 64 longs cover them.
    constexpr uint32_t TitleLongs = 64;
    const xcb_atom_t utf8 = internAtom(c, "UTF8_STRING", true);
    const xcb_atom_t netName = internAtom(c, "_NET_WM_NAME", true);
    std::string title;
    if (utf8 != XCB_NONE) title = propertyBytes(c, window, netName, utf8, TitleLongs);
    if (title.empty()) {
        title = propertyBytes(c, window, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, TitleLongs);
    }
    return title;
}

std::vector<xcb_window_t> X11InstanceFinder::clientList() {
    xcb_connection_t* c = m_connection.get();
    return windowList(propertyBytes(c, m_root, internAtom(c, "_NET_CLIENT_LIST", true),
                                    XCB_ATOM_WINDOW, 1u << 16));
}

std::vector<xcb_window_t> X11InstanceFinder::treeWindows() {
    xcb_connection_t* c = m_connection.get();
    std::vector<xcb_window_t> found;
    auto children = [c](xcb_window_t parent) {
        std::vector<xcb_window_t> list;
        auto* tree = xcb_query_tree_reply(c, xcb_query_tree(c, parent), nullptr);
        if (!tree) return list;
        const xcb_window_t* kids = xcb_query_tree_children(tree);
        list.assign(kids, kids + xcb_query_tree_children_length(tree));
        free(tree);
        return list;
    };
    // Top of the stacking order first, as a window list reads.
    auto top = children(m_root);
    for (auto it = top.rbegin(); it != top.rend(); ++it) {
        found.push_back(*it);
        // A reparenting window manager keeps the client one level (or two) inside its frame.
        for (xcb_window_t inner : children(*it)) {
            found.push_back(inner);
            for (xcb_window_t innermost : children(inner)) found.push_back(innermost);
        }
    }
    return found;
}

bool X11InstanceFinder::titleMatches(xcb_window_t window) {
    const std::string title =
        windowTitle(m_connection.get(), window).substr(0, instance_protocol::TitleCompareLength);
    return title.rfind(instance_protocol::TitlePrefix, 0) == 0;
}

bool X11InstanceFinder::hasMarker(xcb_window_t window) {
    xcb_connection_t* c = m_connection.get();
    const xcb_atom_t marker = internAtom(c, instance_protocol::MainWindowMarker, true);
    return !propertyBytes(c, window, marker, XCB_GET_PROPERTY_TYPE_ANY, 1).empty();
}

uint64_t X11InstanceFinder::startedMs(xcb_window_t window) {
    xcb_connection_t* c = m_connection.get();
    const xcb_atom_t property = internAtom(c, instance_protocol::StartedProperty, true);
    const std::string bytes = propertyBytes(c, window, property, XCB_ATOM_CARDINAL, 2);
    if (bytes.size() < 8) return 0;
    uint32_t words[2];
    std::memcpy(words, bytes.data(), sizeof words);
    return uint64_t{words[0]} << 32 | words[1];
}

std::vector<xcb_window_t> X11InstanceFinder::candidates() {
    std::vector<xcb_window_t> list = clientList();
    const std::vector<xcb_window_t> tree = treeWindows();
    list.insert(list.end(), tree.begin(), tree.end());
    return list;
}

std::vector<xcb_window_t> X11InstanceFinder::findMainWindows() {
    std::vector<xcb_window_t> windows;
    if (!m_connection) return windows;
    for (xcb_window_t window : candidates()) {
        if (std::find(windows.begin(), windows.end(), window) != windows.end()) continue;
        if (titleMatches(window) && hasMarker(window)) windows.push_back(window);
    }
    std::vector<std::pair<uint64_t, xcb_window_t>> byStart;
    for (xcb_window_t window : windows) byStart.emplace_back(startedMs(window), window);
    std::stable_sort(byStart.begin(), byStart.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (size_t i = 0; i < windows.size(); ++i) windows[i] = byStart[i].second;
    return windows;
}

std::vector<std::unique_ptr<RemoteInstance>> X11InstanceFinder::runningInstances() {
    std::vector<std::unique_ptr<RemoteInstance>> instances;
    std::vector<xcb_window_t> windows = findMainWindows();
    if (windows.empty()) {
        if (const auto window = findMainWindow()) windows.push_back(*window);
    }
    for (xcb_window_t window : windows) {
        instances.push_back(std::make_unique<X11RemoteInstance>(m_connection, window));
    }
    return instances;
}

std::optional<xcb_window_t> X11InstanceFinder::findMainWindow() {
    if (!m_connection) return std::nullopt;
    // Our main dialog first; any other window of that title only when none carries the mark
    // (Qt's helper windows and message boxes never carry it).
    std::optional<xcb_window_t> firstTitled;
    for (xcb_window_t window : candidates()) {
        if (!titleMatches(window)) continue;
        if (hasMarker(window)) return window;
        if (!firstTitled) firstTitled = window;
    }
    return firstTitled;
}

std::unique_ptr<RemoteInstance> X11InstanceFinder::findRunningInstance() {
    const auto window = findMainWindow();
    if (!window) return nullptr;
    return std::make_unique<X11RemoteInstance>(m_connection, *window);
}

std::optional<WindowArea> X11InstanceFinder::windowArea(int64_t handle) {
    if (handle <= 0 || handle > 0xFFFFFFFFll) return std::nullopt;
    std::unique_ptr<xcb_connection_t, void (*)(xcb_connection_t*)> connection(
        xcb_connect(nullptr, nullptr), xcb_disconnect);
    xcb_connection_t* c = connection.get();
    if (xcb_connection_has_error(c)) return std::nullopt;
    const auto window = static_cast<xcb_window_t>(handle);
    auto* geometry = xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr);
    if (!geometry) return std::nullopt;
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

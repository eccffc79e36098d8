/*
 * Looks for running instances by reading window properties of the X display. search() gathers the
 * windows whose title begins with the program's prefix and notes which carry the main window mark;
 * the public finders then pick from that list, by mark or by start time. Requests go out in
 * batches and their replies are read back by index, so the result lists must stay parallel to the
 * request lists. The connection is shared with each X11RemoteInstance made here and closes when
 * its last holder goes, while windowArea() works on a private one.
 */
#include "ui/X11InstanceFinder.h"

#include <algorithm>
#include <array>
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
    // An atom that does not exist cannot name a property of any window, so the answer is known
    // without asking the server.
    if (property == XCB_NONE) return {};
    // With no error pointer, a failed request (the window may have closed meanwhile) just gives a
    // null reply, which ends as an empty value.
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

// One property of each of many windows. A second process that forwards a command waits for the
// server once per request it makes in turn, and the display holds dozens of windows (frames,
// every program's helper windows): every request goes out before the first reply is read, so
// the whole search waits for the server about as long as one request does.
struct PropertyRequest {
    xcb_window_t window;
    xcb_atom_t property;
    xcb_atom_t type;
    uint32_t maxLongs;
};
std::vector<std::string> propertiesBytes(xcb_connection_t* c,
                                         const std::vector<PropertyRequest>& requests) {
    // Cookie i belongs to request i. Requests without an atom keep a zeroed cookie that stands for
    // nothing sent.
    std::vector<xcb_get_property_cookie_t> cookies(requests.size());
    for (size_t i = 0; i < requests.size(); ++i) {
        const PropertyRequest& r = requests[i];
        if (r.property != XCB_NONE) {
            cookies[i] = xcb_get_property(c, 0, r.window, r.property, r.type, 0, r.maxLongs);
        }
    }
    // Every request keeps its slot, and a skipped or failed one leaves an empty string there.
    // Callers find values by position, so dropping an entry would shift all later ones.
    std::vector<std::string> values(requests.size());
    for (size_t i = 0; i < requests.size(); ++i) {
        // This must skip exactly the requests the sending loop skipped, as there is no reply to
        // wait for.
        if (requests[i].property == XCB_NONE) continue;
        auto* reply = xcb_get_property_reply(c, cookies[i], nullptr);
        if (!reply) continue;
        if (reply->type != XCB_NONE) {
            const int length = xcb_get_property_value_length(reply);
            if (length > 0) {
                values[i].assign(static_cast<const char*>(xcb_get_property_value(reply)),
                                 static_cast<size_t>(length));
            }
        }
        free(reply);
    }
    return values;
}

// The children of each window, bottom of the stacking order first, with one wait as above.
std::vector<std::vector<xcb_window_t>> childrenOf(xcb_connection_t* c,
                                                  const std::vector<xcb_window_t>& parents) {
    std::vector<xcb_query_tree_cookie_t> cookies;
    cookies.reserve(parents.size());
    for (xcb_window_t parent : parents) cookies.push_back(xcb_query_tree(c, parent));
    std::vector<std::vector<xcb_window_t>> children(parents.size());
    for (size_t i = 0; i < parents.size(); ++i) {
        auto* tree = xcb_query_tree_reply(c, cookies[i], nullptr);
        // A window that closed since it was listed gives no tree. Its list stays empty, and the
        // others keep the index of their parent.
        if (!tree) continue;
        const xcb_window_t* kids = xcb_query_tree_children(tree);
        // The child ids lie inside the reply, so they are copied before it is freed.
        children[i].assign(kids, kids + xcb_query_tree_children_length(tree));
        free(tree);
    }
    return children;
}

// Atoms by name, existing ones only (XCB_NONE for the others), with one wait.
template <size_t N>
std::array<xcb_atom_t, N> existingAtoms(xcb_connection_t* c,
                                        const std::array<const char*, N>& names) {
    std::array<xcb_intern_atom_cookie_t, N> cookies;
    for (size_t i = 0; i < N; ++i) {
        // The 1 asks for existing atoms only: an unknown name is answered with XCB_NONE and is not
        // created on the server.
        cookies[i] = xcb_intern_atom(c, 1, static_cast<uint16_t>(std::strlen(names[i])), names[i]);
    }
    std::array<xcb_atom_t, N> atoms{};
    for (size_t i = 0; i < N; ++i) {
        auto* reply = xcb_intern_atom_reply(c, cookies[i], nullptr);
        atoms[i] = reply ? reply->atom : XCB_NONE;
        free(reply);
    }
    return atoms;
}

}  // namespace

X11InstanceFinder::X11InstanceFinder() {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    // xcb_connect never returns null; failure shows only in the error state, and even a failed
    // connection has to be disconnected. m_connection then stays empty and search() finds nothing.
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return;
    }
    m_connection.reset(c, xcb_disconnect);
    m_root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
}

// A null connection is accepted: the root stays XCB_NONE and search() returns an empty list.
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
    // The check on utf8 matters because XCB_NONE as a type equals "any type" (both are 0), which
    // would accept a _NET_WM_NAME that is not UTF-8. A missing netName is handled by
    // propertyBytes.
    if (utf8 != XCB_NONE) title = propertyBytes(c, window, netName, utf8, TitleLongs);
    if (title.empty()) {
        title = propertyBytes(c, window, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, TitleLongs);
    }
    return title;
}

std::vector<X11InstanceFinder::Candidate> X11InstanceFinder::search() {
    std::vector<Candidate> found;
    if (!m_connection) return found;
    xcb_connection_t* c = m_connection.get();
    const auto [utf8, netName, clientListAtom, marker] = existingAtoms<4>(
        c,
        {"UTF8_STRING", "_NET_WM_NAME", "_NET_CLIENT_LIST", instance_protocol::MainWindowMarker});

    // The window manager's client list first, then the tree: one level below the root, top of
    // the stacking order first as a window list reads, and a reparenting window manager keeps
    // the client one level (or two) inside its frame.
    std::optional<xcb_get_property_cookie_t> clientCookie;
    // Sent before the tree query and read after it, so both are answered within one wait; xcb
    // keeps the earlier reply until it is asked for.
    if (clientListAtom != XCB_NONE) {
        clientCookie = xcb_get_property(c, 0, m_root, clientListAtom, XCB_ATOM_WINDOW, 0, 1u << 16);
    }
    const std::vector<std::vector<xcb_window_t>> top = childrenOf(c, {m_root});
    std::vector<xcb_window_t> windows;
    if (clientCookie) {
        if (auto* reply = xcb_get_property_reply(c, *clientCookie, nullptr)) {
            if (reply->type != XCB_NONE) {
                const auto* list = static_cast<const xcb_window_t*>(xcb_get_property_value(reply));
                // The length is in bytes and a window id takes 4, so a 12 byte value holds 3
                // windows.
                windows.assign(list, list + xcb_get_property_value_length(reply) / 4);
            }
            free(reply);
        }
    }
    // The server lists children bottom first, hence the reversal. top[0] exists even when the
    // query failed, as childrenOf returns one list per parent.
    std::vector<xcb_window_t> frames(top[0].rbegin(), top[0].rend());
    const std::vector<std::vector<xcb_window_t>> inner = childrenOf(c, frames);
    std::vector<xcb_window_t> innerFlat;
    for (const auto& list : inner) innerFlat.insert(innerFlat.end(), list.begin(), list.end());
    const std::vector<std::vector<xcb_window_t>> innermost = childrenOf(c, innerFlat);
    // Runs through innermost in step with innerFlat, which was filled in the same frame by frame
    // order. With frame A holding a1 and a2 and frame B holding b1, innerFlat is a1, a2, b1, and
    // next is 0, 1, 2 when those windows are reached. Changing the order of either loop would
    // attach children to the wrong window.
    size_t next = 0;
    for (size_t i = 0; i < frames.size(); ++i) {
        windows.push_back(frames[i]);
        for (xcb_window_t window : inner[i]) {
            windows.push_back(window);
            const auto& deepest = innermost[next++];
            windows.insert(windows.end(), deepest.begin(), deepest.end());
        }
    }

    // Each window once, where it first comes.
    std::vector<xcb_window_t> unique;
    // A window from the client list turns up again in the tree walk; keeping its first place
    // leaves listed windows ahead of the rest and prevents double candidates.
    for (xcb_window_t window : windows) {
        if (std::find(unique.begin(), unique.end(), window) == unique.end())
            unique.push_back(window);
    }
    // The title is _NET_WM_NAME, else WM_NAME, compared on its first 255 characters only (64
    // longs cover them); the mark says it is our main dialog.
    constexpr uint32_t TitleLongs = 64;
    // Each window takes three consecutive slots: _NET_WM_NAME, WM_NAME, mark. The window at index
    // 2 has its values at 6, 7 and 8, so the order of the pushes below and the 3 * i arithmetic
    // must change together.
    std::vector<PropertyRequest> requests;
    requests.reserve(3 * unique.size());
    for (xcb_window_t window : unique) {
        requests.push_back(
            {window, utf8 != XCB_NONE ? netName : xcb_atom_t(XCB_NONE), utf8, TitleLongs});
        requests.push_back({window, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, TitleLongs});
        // One long is enough, since only the presence of a value counts, not its content.
        requests.push_back({window, marker, XCB_GET_PROPERTY_TYPE_ANY, 1});
    }
    const std::vector<std::string> values = propertiesBytes(c, requests);
    for (size_t i = 0; i < unique.size(); ++i) {
        const std::string& title = values[3 * i].empty() ? values[3 * i + 1] : values[3 * i];
        // rfind with position 0 can match only at the very start, which makes this a "begins with"
        // test.
        const bool titled = title.substr(0, instance_protocol::TitleCompareLength)
                                .rfind(instance_protocol::TitlePrefix, 0) == 0;
        if (titled) found.push_back(Candidate{unique[i], !values[3 * i + 2].empty()});
    }
    return found;
}

std::vector<xcb_window_t> X11InstanceFinder::markedByStart(const std::vector<Candidate>& titled) {
    std::vector<xcb_window_t> windows;
    for (const Candidate& candidate : titled) {
        if (candidate.marked) windows.push_back(candidate.window);
    }
    // Also covers a finder without a connection: its search is empty, so the null pointer is never
    // used below.
    if (windows.empty()) return windows;
    xcb_connection_t* c = m_connection.get();
    // If no window ever got a start time, the atom is missing, all values come back empty and the
    // search order stands.
    const xcb_atom_t property = internAtom(c, instance_protocol::StartedProperty, true);
    std::vector<PropertyRequest> requests;
    for (xcb_window_t window : windows)
        requests.push_back({window, property, XCB_ATOM_CARDINAL, 2});
    const std::vector<std::string> values = propertiesBytes(c, requests);
    std::vector<std::pair<uint64_t, xcb_window_t>> byStart;
    for (size_t i = 0; i < windows.size(); ++i) {
        uint64_t started = 0;
        // The start time is two 32-bit words, high word first. Words 1 and 5 give 1 * 2^32 + 5 =
        // 4294967301; the first is widened before the shift so that its bits are not lost.
        if (values[i].size() >= 8) {
            uint32_t words[2];
            std::memcpy(words, values[i].data(), sizeof words);
            started = uint64_t{words[0]} << 32 | words[1];
        }
        byStart.emplace_back(started, windows[i]);
    }
    // Windows without a start time count as 0 and come first. The sort is stable, so equal times
    // keep the order of the search.
    std::stable_sort(byStart.begin(), byStart.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (size_t i = 0; i < windows.size(); ++i) windows[i] = byStart[i].second;
    return windows;
}

std::vector<xcb_window_t> X11InstanceFinder::findMainWindows() {
    return markedByStart(search());
}

std::vector<std::unique_ptr<RemoteInstance>> X11InstanceFinder::runningInstances() {
    std::vector<std::unique_ptr<RemoteInstance>> instances;
    const std::vector<Candidate> titled = search();
    std::vector<xcb_window_t> windows = markedByStart(titled);
    // Without any mark, only the first titled window is taken, the same choice findMainWindow()
    // makes.
    if (windows.empty() && !titled.empty()) windows.push_back(titled.front().window);
    for (xcb_window_t window : windows) {
        instances.push_back(std::make_unique<X11RemoteInstance>(m_connection, window));
    }
    return instances;
}

std::optional<xcb_window_t> X11InstanceFinder::findMainWindow() {
    // Our main dialog first; any other window of that title only when none carries the mark
    // (Qt's helper windows and message boxes never carry it).
    const std::vector<Candidate> titled = search();
    // Takes the first marked window in search order and does not read start times, so with several
    // instances it need not be the oldest.
    for (const Candidate& candidate : titled) {
        if (candidate.marked) return candidate.window;
    }
    if (titled.empty()) return std::nullopt;
    return titled.front().window;
}

std::unique_ptr<RemoteInstance> X11InstanceFinder::findRunningInstance() {
    const auto window = findMainWindow();
    if (!window) return nullptr;
    return std::make_unique<X11RemoteInstance>(m_connection, *window);
}

std::optional<WindowArea> X11InstanceFinder::windowArea(int64_t handle) {
    // Window ids are 32-bit and 0 names none; without this check the cast below could cut a larger
    // number down to some other window's id.
    if (handle <= 0 || handle > 0xFFFFFFFFll) return std::nullopt;
    // The holder is made before the error check, so a failed connection is released on the early
    // return as well.
    std::unique_ptr<xcb_connection_t, void (*)(xcb_connection_t*)> connection(
        xcb_connect(nullptr, nullptr), xcb_disconnect);
    xcb_connection_t* c = connection.get();
    if (xcb_connection_has_error(c)) return std::nullopt;
    const auto window = static_cast<xcb_window_t>(handle);
    auto* geometry = xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr);
    if (!geometry) return std::nullopt;
    // The geometry's own position is relative to the parent, which may be a window manager's
    // frame. Translating the window's corner (0, 0) to the root gives the place on the screen: at
    // (4, 24) inside a borderless frame at (100, 200) it yields (104, 224).
    auto* translated = xcb_translate_coordinates_reply(
        c, xcb_translate_coordinates(c, window, geometry->root, 0, 0), nullptr);
    std::optional<WindowArea> rect;
    if (translated) {
        rect = WindowArea{translated->dst_x, translated->dst_y, geometry->width, geometry->height};
    }
    // translated is null if the window closed between the two requests; free accepts that, and the
    // result stays empty.
    free(translated);
    free(geometry);
    return rect;
}

}  // namespace zentrel

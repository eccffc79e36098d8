#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

struct xcb_connection_t;

namespace zentrel {

// A System V shared memory segment attached to an X server through MIT-SHM, into which the
// server writes image replies. The segment is marked for removal as soon as the server holds it,
// so it cannot outlive both processes even when this one is killed.
class X11SharedImage {
public:
    // Capture thread: a segment of at least `sizeBytes`; nullptr when the server refuses it
    // (a remote display, or shared memory disabled).
    static std::unique_ptr<X11SharedImage> create(xcb_connection_t* conn, size_t sizeBytes);

    ~X11SharedImage();
    X11SharedImage(const X11SharedImage&) = delete;
    X11SharedImage& operator=(const X11SharedImage&) = delete;

    uint32_t segment() const { return m_segment; }
    const uint8_t* data() const { return m_data; }
    size_t sizeBytes() const { return m_sizeBytes; }

private:
    X11SharedImage() = default;

    xcb_connection_t* m_conn = nullptr;
    uint32_t m_segment = 0;
    const uint8_t* m_data = nullptr;
    size_t m_sizeBytes = 0;
};

}  // namespace zentrel

#include "x11/X11SharedImage.h"

#include <sys/ipc.h>
#include <sys/shm.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <cstdlib>

namespace zentrel {

std::unique_ptr<X11SharedImage> X11SharedImage::create(xcb_connection_t* conn, size_t sizeBytes) {
    if (sizeBytes == 0) return nullptr;
    const int shmId = shmget(IPC_PRIVATE, sizeBytes, IPC_CREAT | 0600);
    if (shmId < 0) return nullptr;
    void* address = shmat(shmId, nullptr, SHM_RDONLY);
    if (address == reinterpret_cast<void*>(-1)) {
        shmctl(shmId, IPC_RMID, nullptr);
        return nullptr;
    }
    const uint32_t segment = xcb_generate_id(conn);
    // Checked, because a server that cannot map the segment (another host, another IPC
    // namespace) says so only through an error.
    xcb_generic_error_t* error =
        xcb_request_check(conn, xcb_shm_attach_checked(conn, segment, uint32_t(shmId), 0));
    // Attached or not, the id is no longer needed: the segment lives while someone maps it.
    shmctl(shmId, IPC_RMID, nullptr);
    if (error) {
        free(error);
        shmdt(address);
        return nullptr;
    }
    std::unique_ptr<X11SharedImage> image(new X11SharedImage);
    image->m_conn = conn;
    image->m_segment = segment;
    image->m_data = static_cast<const uint8_t*>(address);
    image->m_sizeBytes = sizeBytes;
    return image;
}

X11SharedImage::~X11SharedImage() {
    if (m_conn && !xcb_connection_has_error(m_conn)) {
        xcb_shm_detach(m_conn, m_segment);
        // The server must have let go before our mapping disappears, or it could still be
        // writing a reply into it.
        free(xcb_get_input_focus_reply(m_conn, xcb_get_input_focus(m_conn), nullptr));
    }
    if (m_data) shmdt(m_data);
}

}  // namespace zentrel

// A memory file, mapped here and passed to the server, which keeps the descriptor it is sent.
#include "host/x11/shared_memory.h"

#include <cstdlib>
#include <sys/mman.h>
#include <unistd.h>
#include <xcb/shm.h>

namespace host::x11 {

ServerSharing SharingOf(xcb_connection_t* c) {
    ServerSharing sharing;
    const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c, &xcb_shm_id);
    if (!ext || !ext->present) {
        return sharing;
    }
    xcb_shm_query_version_reply_t* v =
        xcb_shm_query_version_reply(c, xcb_shm_query_version(c), nullptr);
    // Passing segments as descriptors came with version 1.2 of the extension, so 1.1 is refused. A
    // null reply leaves both answers false.
    sharing.segments =
        v && (v->major_version > 1 || (v->major_version == 1 && v->minor_version >= 2));
    // `segments` is tested first: when it is true there was a reply, so `v` can be read.
    sharing.pixmaps =
        sharing.segments && v->shared_pixmaps && v->pixmap_format == XCB_IMAGE_FORMAT_Z_PIXMAP;
    std::free(v);
    return sharing;
}

// `segment` is written only on success and overwritten without being detached, so it must hold
// nothing on entry.
bool Attach(xcb_connection_t* c, std::size_t bytes, SharedSegment& segment) {
    int fd = memfd_create("dintels-shared", MFD_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    void* p = MAP_FAILED;
    // A new memory file has length 0; it needs its size before the mapping's pages can be touched.
    if (ftruncate(fd, off_t(bytes)) == 0) {
        p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    }
    if (p == MAP_FAILED) {
        close(fd);
        return false;
    }
    // The server takes the descriptor; the mapping stays ours until we detach.
    std::uint32_t id = xcb_generate_id(c);
    // xcb closes the descriptor once it is sent, so neither path below closes it. Checking waits
    // for the server's answer, so a refusal is known before the id is used.
    xcb_generic_error_t* error = xcb_request_check(c, xcb_shm_attach_fd_checked(c, id, fd, 0));
    if (error) {
        std::free(error);
        munmap(p, bytes);
        return false;
    }
    segment = {static_cast<std::uint8_t*>(p), bytes, id};
    return true;
}

void Detach(xcb_connection_t* c, SharedSegment& segment) {
    if (!segment.id) {
        return;
    }
    xcb_shm_detach(c, segment.id);
    munmap(segment.bytes, segment.size);
    // Clearing the id makes a second Detach return early instead of unmapping again.
    segment = {};
}

} // namespace host::x11

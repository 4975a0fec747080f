// Memory the X server reads as we write it: mapped here, handed to the server by descriptor.
#pragma once

#include <cstddef>
#include <cstdint>
#include <xcb/xcb.h>

namespace host::x11 {

struct ServerSharing {
    bool segments = false; // shared segments passed as descriptors
    bool pixmaps = false;  // pixmaps over such segments, in the image layout
};

ServerSharing SharingOf(xcb_connection_t* connection);
// What the server's shared-memory extension offers; nothing over a network.

struct SharedSegment {
    std::uint8_t* bytes = nullptr;
    std::size_t size = 0;
    std::uint32_t id = 0; // the server's name for it, 0 while none is held
};

bool Attach(xcb_connection_t* connection, std::size_t bytes, SharedSegment& segment);
// Maps `bytes` of fresh zeroed memory and gives it to the server; false, with nothing held,
// when either fails. The pages count only once written.

void Detach(xcb_connection_t* connection, SharedSegment& segment);
// Takes the segment from the server and unmaps it; harmless for one not held.

} // namespace host::x11

// Rectangles go into the staging image one after another; only when it is full does the
// presenter wait for the server to have read what it put before.
#include "host/x11/presenter.h"

#include <algorithm>
#include <cstdlib>
#include <sys/mman.h>
#include <unistd.h>
#include <xcb/shm.h>

namespace host::x11 {
namespace {

constexpr std::size_t SharedBytes = 2 << 20; // whatever the size of the screen
constexpr std::size_t PlainBytes = 256 << 10;

std::uint8_t* MapShared(std::size_t bytes, int& fd) {
    fd = memfd_create("dintels-staging", MFD_CLOEXEC);
    if (fd < 0) {
        return nullptr;
    }
    void* p = MAP_FAILED;
    if (ftruncate(fd, off_t(bytes)) == 0) {
        p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    }
    if (p == MAP_FAILED) {
        close(fd);
        fd = -1;
        return nullptr;
    }
    return static_cast<std::uint8_t*>(p);
}

bool CanShare(xcb_connection_t* c) {
    const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c, &xcb_shm_id);
    if (!ext || !ext->present) {
        return false;
    }
    xcb_shm_query_version_reply_t* v =
        xcb_shm_query_version_reply(c, xcb_shm_query_version(c), nullptr);
    bool fds = v && (v->major_version > 1 || (v->major_version == 1 && v->minor_version >= 2));
    std::free(v);
    return fds;
}

} // namespace

Presenter::Presenter(xcb_connection_t* connection, xcb_window_t root, const PixelFormat& format)
    : connection_(connection), format_(format) {
    gc_ = xcb_generate_id(connection_);
    std::uint32_t noExposures = 0;
    xcb_create_gc(connection_, gc_, root, XCB_GC_GRAPHICS_EXPOSURES, &noExposures);
    int fd = -1;
    if (!CanShare(connection_) || !(shared_ = MapShared(SharedBytes, fd))) {
        plain_.resize(PlainBytes);
        return;
    }
    // The server takes the descriptor; the mapping stays ours until we detach.
    std::uint32_t segment = xcb_generate_id(connection_);
    xcb_generic_error_t* error =
        xcb_request_check(connection_, xcb_shm_attach_fd_checked(connection_, segment, fd, 0));
    if (error) {
        std::free(error);
        munmap(shared_, SharedBytes);
        shared_ = nullptr;
        plain_.resize(PlainBytes);
        return;
    }
    segment_ = segment;
    capacity_ = SharedBytes;
}

Presenter::~Presenter() {
    for (int i = 0; i < 2; ++i) {
        if (fenced_[i]) {
            xcb_discard_reply(connection_, fences_[i].sequence);
        }
    }
    if (segment_) {
        xcb_shm_detach(connection_, segment_);
        munmap(shared_, SharedBytes);
    }
    xcb_free_gc(connection_, gc_);
}

// The segment is two halves: while the server copies out of one, the next rectangles go into
// the other. A request sent after a half's last image tells when the server is done with it.
std::uint8_t* Presenter::Take(std::size_t bytes) {
    const std::size_t half = capacity_ / 2;
    if (used_ + bytes > half) {
        fences_[current_] = xcb_get_input_focus(connection_);
        fenced_[current_] = true;
        xcb_flush(connection_);
        current_ ^= 1;
        if (fenced_[current_]) {
            std::free(xcb_get_input_focus_reply(connection_, fences_[current_], nullptr));
            fenced_[current_] = false;
        }
        used_ = 0;
    }
    std::uint8_t* p = shared_ + std::size_t(current_) * half + used_;
    used_ += bytes;
    return p;
}

void Presenter::PutRows(xcb_window_t window, const win16::HostRect& r,
                        const win16::PixelSource& source) {
    // Image rows are padded to 32 bits, which only a row of 16-bit pixels can fall short of.
    const std::size_t stride = (std::size_t(r.w) * std::size_t(format_.Bytes()) + 3) & ~3u;
    std::size_t limit = capacity_ / 2;
    if (!segment_) {
        std::size_t request = std::size_t(xcb_get_maximum_request_length(connection_)) * 4 - 64;
        limit = std::min(plain_.size(), request);
    }
    // A few pixels go in the request itself: the server then looks up no shared segment, and
    // most impacts change one pixel.
    const bool small = stride * std::size_t(r.h) <= SmallBytes;
    const bool shared = segment_ && !small;
    const int rowsAtOnce = std::max(1, int(limit / stride));
    for (int done = 0; done < r.h;) {
        int rows = std::min(r.h - done, rowsAtOnce);
        std::size_t n = std::size_t(r.w) * std::size_t(rows);
        std::uint8_t* image = shared  ? Take(stride * std::size_t(rows))
                              : small ? inline_
                                      : plain_.data();
        win16::HostRect part{r.x, r.y + done, r.w, rows};
        if (format_.Plain()) {
            source.Fill(part, reinterpret_cast<std::uint32_t*>(image), r.w);
        } else {
            composed_.resize(n);
            source.Fill(part, composed_.data(), r.w);
            for (int row = 0; row < rows; ++row) {
                format_.Convert(composed_.data() + std::size_t(row) * std::size_t(r.w),
                                std::size_t(r.w), image + std::size_t(row) * stride);
            }
        }
        if (shared) {
            xcb_shm_put_image(connection_, window, gc_, std::uint16_t(r.w), std::uint16_t(rows), 0,
                              0, std::uint16_t(r.w), std::uint16_t(rows), std::int16_t(r.x),
                              std::int16_t(r.y + done), format_.Depth(), XCB_IMAGE_FORMAT_Z_PIXMAP,
                              0, segment_, std::uint32_t(image - shared_));
        } else {
            xcb_put_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, window, gc_, std::uint16_t(r.w),
                          std::uint16_t(rows), std::int16_t(r.x), std::int16_t(r.y + done), 0,
                          format_.Depth(), std::uint32_t(stride * std::size_t(rows)), image);
        }
        done += rows;
    }
}

void Presenter::Put(xcb_window_t window, std::span<const win16::HostRect> rects,
                    const win16::PixelSource& source) {
    for (const win16::HostRect& r : rects) {
        if (r.w > 0 && r.h > 0) {
            PutRows(window, r, source);
        }
    }
}

void Presenter::Fill(xcb_window_t window, const win16::HostRect& r, std::uint32_t rgb) {
    if (r.w <= 0 || r.h <= 0) {
        return;
    }
    if (std::uint32_t pixel = format_.Value(rgb); pixel != foreground_) {
        xcb_change_gc(connection_, gc_, XCB_GC_FOREGROUND, &pixel);
        foreground_ = pixel;
    }
    xcb_rectangle_t box{std::int16_t(r.x), std::int16_t(r.y), std::uint16_t(r.w),
                        std::uint16_t(r.h)};
    xcb_poly_fill_rectangle(connection_, window, gc_, 1, &box);
}

} // namespace host::x11

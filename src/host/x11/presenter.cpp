// Rectangles go into the staging image one after another; only when it is full does the
// presenter wait for the server to have read what it put before.
#include "host/x11/presenter.h"

#include <algorithm>
#include <cstdlib>
#include <xcb/shm.h>

namespace host::x11 {
namespace {

constexpr std::size_t SharedBytes = 2 << 20; // whatever the size of the screen
constexpr std::size_t PlainBytes = 256 << 10;

} // namespace

Presenter::Presenter(xcb_connection_t* connection, xcb_window_t root, const PixelFormat& format)
    : connection_(connection), root_(root), format_(format) {
    gc_ = xcb_generate_id(connection_);
    std::uint32_t noExposures = 0;
    xcb_create_gc(connection_, gc_, root, XCB_GC_GRAPHICS_EXPOSURES, &noExposures);
    sharing_ = SharingOf(connection_);
}

// Made on first need: the saver's frames seldom need it.
void Presenter::EnsureStaging() {
    if (stagingTried_) {
        return;
    }
    stagingTried_ = true;
    if (!sharing_.segments || !Attach(connection_, SharedBytes, staging_)) {
        plain_.resize(PlainBytes);
    }
}

Presenter::~Presenter() {
    for (int i = 0; i < 2; ++i) {
        if (fenced_[i]) {
            xcb_discard_reply(connection_, fences_[i].sequence);
        }
    }
    plane_.reset();
    Detach(connection_, staging_);
    xcb_free_gc(connection_, gc_);
}

// The segment is two halves: while the server copies out of one, the next rectangles go into
// the other. A request sent after a half's last image tells when the server is done with it.
std::uint8_t* Presenter::Take(std::size_t bytes) {
    const std::size_t half = staging_.size / 2;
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
    std::uint8_t* p = staging_.bytes + std::size_t(current_) * half + used_;
    used_ += bytes;
    return p;
}

void Presenter::PutRows(xcb_window_t window, xcb_window_t copy, const win16::HostRect& r,
                        const win16::PixelSource& source) {
    EnsureStaging();
    // Image rows are padded to 32 bits, which only a row of 16-bit pixels can fall short of.
    const std::size_t stride = (std::size_t(r.w) * std::size_t(format_.Bytes()) + 3) & ~3u;
    std::size_t limit = staging_.size / 2;
    if (!staging_.id) {
        std::size_t request = std::size_t(xcb_get_maximum_request_length(connection_)) * 4 - 64;
        limit = std::min(plain_.size(), request);
    }
    // A few pixels go in the request itself: the server then looks up no shared segment, and
    // most impacts change one pixel.
    const bool small = stride * std::size_t(r.h) <= SmallBytes;
    const bool shared = staging_.id && !small;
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
        // The same pixels go to the copy, composed once.
        for (xcb_window_t w : {window, copy}) {
            if (!w) {
                continue;
            }
            if (shared) {
                xcb_shm_put_image(connection_, w, gc_, std::uint16_t(r.w), std::uint16_t(rows), 0,
                                  0, std::uint16_t(r.w), std::uint16_t(rows), std::int16_t(r.x),
                                  std::int16_t(r.y + done), format_.Depth(),
                                  XCB_IMAGE_FORMAT_Z_PIXMAP, 0, staging_.id,
                                  std::uint32_t(image - staging_.bytes));
            } else {
                xcb_put_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, w, gc_, std::uint16_t(r.w),
                              std::uint16_t(rows), std::int16_t(r.x), std::int16_t(r.y + done), 0,
                              format_.Depth(), std::uint32_t(stride * std::size_t(rows)), image);
            }
        }
        done += rows;
    }
}

void Presenter::Put(xcb_window_t window, std::span<const win16::HostRect> rects,
                    const win16::PixelSource& source, xcb_window_t copy) {
    for (const win16::HostRect& r : rects) {
        if (r.w > 0 && r.h > 0) {
            PutRows(window, copy, r, source);
        }
    }
}

GreyPlane* Presenter::PlaneFor(int width, int height) {
    if (plane_ && plane_->Width() == width && plane_->Height() == height) {
        return plane_.get();
    }
    ReplacePlane();
    if (!sharing_.pixmaps || !format_.Plain() ||
        (width == failedWidth_ && height == failedHeight_)) {
        return nullptr;
    }
    plane_ = GreyPlane::Make(connection_, root_, width, height);
    if (!plane_) {
        failedWidth_ = width;
        failedHeight_ = height;
    }
    return plane_.get();
}

// A plane a window keeps its pixels in stays mapped until the window has gone.
void Presenter::ReplacePlane() {
    if (plane_ && planeLent_) {
        lentBefore_.push_back(std::move(plane_));
    }
    plane_.reset();
    planeLent_ = false;
}

std::uint8_t* Presenter::LendPlane(int width, int height) {
    if (planeLent_) {
        ReplacePlane(); // lent memory is fresh memory
    }
    GreyPlane* plane = PlaneFor(width, height);
    if (!plane || plane->Pitch() != width) {
        return nullptr;
    }
    planeLent_ = true;
    return plane->At(0, 0);
}

void Presenter::TakeBackPlanes() {
    lentBefore_.clear();
    if (planeLent_) {
        plane_.reset();
        planeLent_ = false;
    }
}

bool Presenter::PrepareScreen(xcb_window_t window, int width, int height) {
    GreyPlane* plane = PlaneFor(width, height);
    return plane && plane->Ready(window);
}

void Presenter::PutScreen(xcb_window_t window, xcb_window_t copy, int width, int height,
                          std::span<const win16::HostRect> rects,
                          const win16::PixelSource& source) {
    GreyPlane* plane = PlaneFor(width, height);
    if (!plane) {
        Put(window, rects, source, copy);
        return;
    }
    greys_.clear();
    colours_.clear();
    for (const win16::HostRect& r : rects) {
        if (r.w > 0 && r.h > 0) {
            bool grey = source.FillGrey(r, plane->At(r.x, r.y), plane->Pitch());
            (grey ? greys_ : colours_).push_back(r);
        }
    }
    for (xcb_window_t w : {window, copy}) {
        if (w && !plane->Show(w, greys_)) {
            Put(w, greys_, source);
        }
    }
    Put(window, colours_, source, copy);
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

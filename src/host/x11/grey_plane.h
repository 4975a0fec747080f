// A plane of grey levels the size of the saver's window, in memory the server reads itself: a
// frame's rectangles are written into it and shown by one clipped composite, however many.
#pragma once

#include "platform/host.h"

#include <cstdint>
#include <memory>
#include <span>
#include <vector>
#include <xcb/render.h>
#include <xcb/xcb.h>

namespace host::x11 {

class GreyPlane {
  public:
    static std::unique_ptr<GreyPlane> Make(xcb_connection_t* connection, xcb_window_t root,
                                           int width, int height);
    // Null where the server cannot: no shared pixmaps, no 8-bit pixmaps or no render extension.
    ~GreyPlane();

    int Width() const { return width_; }
    int Height() const { return height_; }
    int Pitch() const { return pitch_; }
    std::uint8_t* At(int x, int y) {
        return bytes_ + std::size_t(y) * std::size_t(pitch_) + std::size_t(x);
    }
    // The byte of pixel (x, y), for writing its grey level.

    bool Ready(xcb_window_t window);
    // Makes what showing on the window takes; false when its visual is not 8 bits a channel of
    // plain red, green and blue.

    bool Show(xcb_window_t window, std::span<const win16::HostRect> rects);
    // Has the server copy these rectangles of the plane onto the window, each byte as the grey
    // of that level, in two requests; false, with nothing sent, when the window's visual is not
    // 8 bits a channel of plain red, green and blue.

  private:
    GreyPlane() = default;
    bool Attach(xcb_window_t root);

    xcb_connection_t* connection_ = nullptr;
    int width_ = 0, height_ = 0, pitch_ = 0;
    std::uint8_t* bytes_ = nullptr;
    std::size_t size_ = 0;
    std::uint32_t segment_ = 0;
    xcb_pixmap_t pixmap_ = 0;
    xcb_render_picture_t levels_ = 0; // the plane as alpha: how much white each pixel gets
    xcb_render_picture_t white_ = 0;
    xcb_render_query_pict_formats_reply_t* formats_ = nullptr;
    // The windows drawn into, the saver's and its copy below: a picture of each, 0 for one that
    // cannot take greys from the plane.
    struct Target {
        xcb_window_t window = 0;
        xcb_render_picture_t picture = 0;
    };
    Target targets_[2];
    std::size_t older_ = 0; // the target to give up for a third window
    xcb_render_picture_t PictureOf(xcb_window_t window);
    std::vector<xcb_rectangle_t> clip_;
};

} // namespace host::x11

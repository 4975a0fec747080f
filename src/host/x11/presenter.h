// Puts rectangles of pixels on windows: the saver's through a plane of greys the server reads
// itself, anything else through one small staging image, shared when it can be.
#pragma once

#include "host/x11/grey_plane.h"
#include "host/x11/pixel_format.h"
#include "host/x11/shared_memory.h"
#include "platform/host.h"

#include <cstdint>
#include <memory>
#include <span>
#include <vector>
#include <xcb/xcb.h>

namespace host::x11 {

class Presenter {
  public:
    Presenter(xcb_connection_t* connection, xcb_window_t root, const PixelFormat& format);
    // Tries a shared-memory image first; a server that cannot share (over a network) gets
    // plain image requests instead.
    ~Presenter();

    void Put(xcb_window_t window, std::span<const win16::HostRect> rects,
             const win16::PixelSource& source, xcb_window_t copy = 0);
    // Composes each rectangle into the staging image and puts it at the same place, on the
    // copy too unless that is 0.

    bool PrepareScreen(xcb_window_t window, int width, int height);
    // Gets ready to show the saver's window of this size, so that its first frame waits less;
    // false when its greys will go as plain images.

    std::uint8_t* LendPlane(int width, int height);
    // A fresh plane's bytes, rows `width` apart, for the saver's window to keep its greys in;
    // null when there is no plane or its rows are padded. Kept until TakeBackPlanes.

    void TakeBackPlanes();
    // The saver's window is gone: planes lent to it may go.

    void PutScreen(xcb_window_t window, xcb_window_t copy, int width, int height,
                   std::span<const win16::HostRect> rects, const win16::PixelSource& source);
    // The same for the saver's window of this size, and for its copy unless that is 0, in a
    // few requests however many rectangles there are: grey ones through the plane, the others
    // as Put does.

    void Fill(xcb_window_t window, const win16::HostRect& rect, std::uint32_t rgb);
    // Has the server fill the rectangle in one colour, 0x00RRGGBB.

  private:
    void EnsureStaging();
    GreyPlane* PlaneFor(int width, int height);
    void ReplacePlane();
    void PutRows(xcb_window_t window, xcb_window_t copy, const win16::HostRect& rect,
                 const win16::PixelSource& source);
    std::uint8_t* Take(std::size_t bytes);

    xcb_connection_t* connection_;
    xcb_window_t root_;
    xcb_gcontext_t gc_ = 0;
    std::uint32_t foreground_ = 0; // the graphics context's, as the server numbers pixels
    PixelFormat format_;
    SharedSegment staging_;
    std::size_t used_ = 0; // bytes of the current half written
    int current_ = 0;      // the half being written
    xcb_get_input_focus_cookie_t fences_[2] = {};
    bool fenced_[2] = {false, false};
    std::vector<std::uint8_t> plain_;
    std::vector<std::uint32_t> composed_; // our pixels, for a format that needs them converted
    ServerSharing sharing_;
    bool stagingTried_ = false;
    std::unique_ptr<GreyPlane> plane_;
    bool planeLent_ = false;
    std::vector<std::unique_ptr<GreyPlane>> lentBefore_; // replaced while a window kept them
    int failedWidth_ = 0, failedHeight_ = 0;             // the size a plane could not be had for
    std::vector<win16::HostRect> greys_, colours_; // a frame's rectangles, kept to spare allocation
    static constexpr std::size_t SmallBytes = 256;
    alignas(4) std::uint8_t inline_[SmallBytes];
};

} // namespace host::x11

// The plane is an 8-bit pixmap over shared memory, read by the server as alpha: compositing
// white through it with the source operator gives each pixel the grey of its byte, exactly.
#include "host/x11/grey_plane.h"

#include "host/x11/shared_memory.h"

#include <algorithm>
#include <cstdlib>
#include <xcb/shm.h>

namespace host::x11 {
namespace {

// Render's solid fills came with its version 0.10.
constexpr std::uint32_t RenderMajor = 0, RenderMinor = 10;

// Bytes a row of an 8-bit image takes on this server, and 0 when it has no such images.
int RowBytesOf8Bits(const xcb_setup_t* setup, int width) {
    for (auto f = xcb_setup_pixmap_formats_iterator(setup); f.rem; xcb_format_next(&f)) {
        if (f.data->depth == 8 && f.data->bits_per_pixel == 8) {
            // The server states its padding in bits. With 32 bits, or 4 bytes, a row of 1366
            // pixels takes 1368 bytes.
            const int pad = std::max(f.data->scanline_pad / 8, 1);
            return (width + pad - 1) / pad * pad;
        }
    }
    return 0;
}

bool RenderIsThere(xcb_connection_t* c) {
    const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c, &xcb_render_id);
    if (!ext || !ext->present) {
        return false;
    }
    xcb_render_query_version_reply_t* v = xcb_render_query_version_reply(
        c, xcb_render_query_version(c, RenderMajor, RenderMinor), nullptr);
    // The server answers with the version it will speak, which may be lower than the one asked
    // for. No answer counts as no extension.
    bool fits = v && (v->major_version > RenderMajor || v->minor_version >= RenderMinor);
    std::free(v);
    return fits;
}

// The result points into the reply and lasts only as long as that does. GreyPlane keeps the reply
// in `formats_` until its destructor for this reason.
const xcb_render_pictforminfo_t* FormatWith(const xcb_render_query_pict_formats_reply_t* formats,
                                            auto&& wanted) {
    for (auto f = xcb_render_query_pict_formats_formats_iterator(formats); f.rem;
         xcb_render_pictforminfo_next(&f)) {
        if (f.data->type == XCB_RENDER_PICT_TYPE_DIRECT && wanted(*f.data)) {
            return f.data;
        }
    }
    return nullptr;
}

bool AlphaOnly(const xcb_render_pictforminfo_t& f) {
    // Render gives each mask as it is after the shift, so a full channel of eight bits reads 0xFF
    // wherever it lies in the pixel.
    const xcb_render_directformat_t& d = f.direct;
    return f.depth == 8 && d.alpha_mask == 0xFF && d.alpha_shift == 0 && !d.red_mask &&
           !d.green_mask && !d.blue_mask;
}

// Eight bits each of red, green and blue where our pixels have them, and no alpha.
bool PlainColour(const xcb_render_pictforminfo_t& f) {
    const xcb_render_directformat_t& d = f.direct;
    return d.red_mask == 0xFF && d.red_shift == 16 && d.green_mask == 0xFF && d.green_shift == 8 &&
           d.blue_mask == 0xFF && d.blue_shift == 0 && d.alpha_mask == 0;
}

// Visuals are listed by screen and then by depth, so all are searched. 0 means the visual is not
// listed, and no format has that id.
xcb_render_pictformat_t FormatOfVisual(const xcb_render_query_pict_formats_reply_t* formats,
                                       xcb_visualid_t visual) {
    for (auto s = xcb_render_query_pict_formats_screens_iterator(formats); s.rem;
         xcb_render_pictscreen_next(&s)) {
        for (auto d = xcb_render_pictscreen_depths_iterator(s.data); d.rem;
             xcb_render_pictdepth_next(&d)) {
            for (auto v = xcb_render_pictdepth_visuals_iterator(d.data); v.rem;
                 xcb_render_pictvisual_next(&v)) {
                if (v.data->visual == visual) {
                    return v.data->format;
                }
            }
        }
    }
    return 0;
}

// Waits for the server to deal with the request, so it costs a round trip unless a later answer is
// already in. The request must be one of the checked kind, or its error would arrive as an event
// instead.
bool Failed(xcb_connection_t* c, xcb_void_cookie_t cookie) {
    xcb_generic_error_t* error = xcb_request_check(c, cookie);
    std::free(error);
    return error != nullptr;
}

} // namespace

std::unique_ptr<GreyPlane> GreyPlane::Make(xcb_connection_t* c, xcb_window_t root, int width,
                                           int height) {
    const int pitch = RowBytesOf8Bits(xcb_get_setup(c), width);
    // Tests what can be told without shared memory first. Null means that this server or this size
    // cannot have a plane.
    if (pitch == 0 || width <= 0 || height <= 0 || !RenderIsThere(c)) {
        return nullptr;
    }
    std::unique_ptr<GreyPlane> plane(new GreyPlane());
    plane->connection_ = c;
    plane->width_ = width;
    plane->height_ = height;
    plane->pitch_ = pitch;
    plane->formats_ =
        xcb_render_query_pict_formats_reply(c, xcb_render_query_pict_formats(c), nullptr);
    // From here on a failure leaves the cleaning up to the destructor, which therefore has to cope
    // with a plane that is only partly made.
    if (!plane->formats_ || !plane->Attach(root)) {
        return nullptr;
    }
    return plane;
}

bool GreyPlane::Attach(xcb_window_t root) {
    xcb_connection_t* c = connection_;
    const xcb_render_pictforminfo_t* alpha = FormatWith(formats_, AlphaOnly);
    SharedSegment segment;
    if (!alpha || !x11::Attach(c, std::size_t(pitch_) * std::size_t(height_), segment)) {
        return false;
    }
    // Recorded before the requests that may still fail, so that the destructor can detach the
    // segment in that case too.
    bytes_ = segment.bytes;
    size_ = segment.size;
    segment_ = segment.id;
    // The three ids are set together, with no way out between them. The destructor can thus take a
    // nonzero `white_` to mean that all three are in use.
    pixmap_ = xcb_generate_id(c);
    levels_ = xcb_generate_id(c);
    white_ = xcb_generate_id(c);
    xcb_render_color_t white{0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};
    // Asked together, answered in one round trip; each answer is taken all the same.
    xcb_void_cookie_t made[] = {
        xcb_shm_create_pixmap_checked(c, pixmap_, root, std::uint16_t(width_),
                                      std::uint16_t(height_), 8, segment_, 0),
        xcb_render_create_picture_checked(c, levels_, pixmap_, alpha->id, 0, nullptr),
        xcb_render_create_solid_fill_checked(c, white_, white)};
    bool failed = false;
    for (xcb_void_cookie_t cookie : made) {
        // Failed stands on the left so that it runs for each cookie; the other way round, the
        // first failure would leave the later answers unclaimed.
        failed = Failed(c, cookie) || failed;
    }
    return !failed;
}

GreyPlane::~GreyPlane() {
    // Taken down in the reverse order of use: pictures, then the pixmap they draw on, then the
    // memory beneath it. The format reply is plain memory from xcb and is freed last.
    for (const Target& t : targets_) {
        if (t.picture) {
            xcb_render_free_picture(connection_, t.picture);
        }
    }
    if (white_) {
        xcb_render_free_picture(connection_, white_);
        xcb_render_free_picture(connection_, levels_);
        xcb_free_pixmap(connection_, pixmap_);
    }
    SharedSegment segment{bytes_, size_, segment_};
    Detach(connection_, segment);
    std::free(formats_);
}

// Makes the window's picture ahead of time, so that a later Show finds it and need not wait for
// the server.
bool GreyPlane::Ready(xcb_window_t window) {
    return PictureOf(window) != 0;
}

// The window's picture, made once for each window drawn into; a window whose visual is not
// plain red, green and blue gets none.
xcb_render_picture_t GreyPlane::PictureOf(xcb_window_t window) {
    for (Target& t : targets_) {
        if (t.window == window) {
            // Marks the other slot as the next to be replaced. With A in slot 0 and B in slot 1,
            // drawing into A sets this to 1, and a new window C then takes B's place.
            older_ = std::size_t(&t == &targets_[0]);
            return t.picture;
        }
    }
    Target& t = targets_[older_];
    older_ ^= 1;
    if (t.picture) {
        xcb_render_free_picture(connection_, t.picture);
    }
    // The window is entered with no picture before anything is asked. If a step below fails, later
    // calls find this entry and return 0 at once instead of asking the server again.
    t = Target{window, 0};
    xcb_get_window_attributes_reply_t* a = xcb_get_window_attributes_reply(
        connection_, xcb_get_window_attributes(connection_, window), nullptr);
    // A window that has gone gives no attributes, so the format is 0 and the search below finds
    // nothing.
    xcb_render_pictformat_t format = a ? FormatOfVisual(formats_, a->visual) : 0;
    std::free(a);
    const xcb_render_pictforminfo_t* info =
        FormatWith(formats_, [&](const xcb_render_pictforminfo_t& f) {
            return f.id == format && PlainColour(f);
        });
    if (!info) {
        return 0;
    }
    xcb_render_picture_t picture = xcb_generate_id(connection_);
    if (Failed(connection_, xcb_render_create_picture_checked(connection_, picture, window, format,
                                                              0, nullptr))) {
        return 0;
    }
    t.picture = picture;
    return picture;
}

// The rectangles are in pixels of the window and of the plane alike, and must lie within the
// plane. False means that the window has no picture and nothing was sent.
bool GreyPlane::Show(xcb_window_t window, std::span<const win16::HostRect> rects) {
    if (rects.empty()) {
        return true;
    }
    xcb_render_picture_t target = PictureOf(window);
    if (!target) {
        return false;
    }
    clip_.clear();
    // The box starts inside out, so the first rectangle sets all four edges. Rectangles 10,10 of
    // 20 by 5 and 50,40 of 10 by 10 give a box from 10,10 to 60,50.
    int x0 = width_, y0 = height_, x1 = 0, y1 = 0;
    for (const win16::HostRect& r : rects) {
        clip_.push_back(
            {std::int16_t(r.x), std::int16_t(r.y), std::uint16_t(r.w), std::uint16_t(r.h)});
        x0 = std::min(x0, r.x);
        y0 = std::min(y0, r.y);
        x1 = std::max(x1, r.x + r.w);
        y1 = std::max(y1, r.y + r.h);
    }
    // One composite covers the whole box, and the clip keeps it to the rectangles asked for. The
    // clip stays with the picture between calls, so it is set anew each time.
    xcb_render_set_picture_clip_rectangles(connection_, target, 0, 0, std::uint32_t(clip_.size()),
                                           clip_.data());
    // The plane and the window are given the same origin, so each byte lands on the pixel of its
    // own position. The request is only queued here, and the server reads the shared bytes when it
    // carries it out, so they must not change before then.
    xcb_render_composite(connection_, XCB_RENDER_PICT_OP_SRC, white_, levels_, target, 0, 0,
                         std::int16_t(x0), std::int16_t(y0), std::int16_t(x0), std::int16_t(y0),
                         std::uint16_t(x1 - x0), std::uint16_t(y1 - y0));
    return true;
}

} // namespace host::x11

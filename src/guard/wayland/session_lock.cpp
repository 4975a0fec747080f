// The session lock on a Wayland compositor. The guard owns every buffer the lock surfaces show:
// it makes each in sealed shared memory, fills it with the backdrop, and lends it to the saver,
// which draws into it and says where; a saver that ends leaves them, and fresh ones in the
// backdrop take their place. Only the guard's verdict unlocks the session.
#include "guard/wayland/session_lock.h"

#include "ext-session-lock-v1.h"
#include "guard/clock.h"
#include "xdg-output-unstable-v1.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>
#include <utility>
#include <wayland-client.h>

namespace guard {
namespace {

// 1 << 20 is 1048576 bytes. Keymap closes the descriptor of anything larger and goes on with the
// keymap it already had.
constexpr std::uint32_t KeymapMax = 1u << 20; // a keymap is text of some tens of kilobytes

// Linux's codes of the left, right and middle buttons, as X numbers them.
std::uint32_t XButton(std::uint32_t button) {
    switch (button) {
    case 0x110:
        return 1;
    case 0x111:
        return 3;
    case 0x112:
        return 2;
    default:
        // 0 stands for a button without a number here; Button then queues nothing.
        return 0;
    }
}

} // namespace

// The compositor's events, each handed to the SessionLock, Output or Seat it is about.
struct LockEvents {
    static void Global(void* data, wl_registry*, std::uint32_t name, const char* interface,
                       std::uint32_t version) {
        static_cast<SessionLock*>(data)->Bind(name, interface, version);
    }
    static void GlobalRemove(void* data, wl_registry*, std::uint32_t name) {
        static_cast<SessionLock*>(data)->Unbind(name);
    }
    // libwayland keeps the pointer to a listener and copies nothing, so each table in this struct
    // is static and outlives the objects it is added to.
    static constexpr wl_registry_listener Registry{Global, GlobalRemove};

    static void Locked(void* data, ext_session_lock_v1*) {
        // Finished and Release both read this: it decides which message an ended lock gets, and
        // whether leaving means an unlock or a mere withdrawal.
        static_cast<SessionLock*>(data)->locked_ = true;
    }
    // Another locker holds the session (a lock of ours among them, when another process holds
    // the lock file), or the compositor ended our lock.
    static void Finished(void* data, ext_session_lock_v1*) {
        auto* s = static_cast<SessionLock*>(data);
        // The first verdict stands: a second finished event neither prints again nor changes the
        // status.
        if (s->ended_ >= 0) {
            return;
        }
        // This is asked before the lock file is considered: a lock that was once confirmed and
        // then finished was ended by the compositor, whoever holds the file.
        if (s->locked_) {
            std::fputs("dintels: the compositor ended the session lock\n", stderr);
            s->ended_ = 1;
        } else if (s->othersHoldLockFile_) {
            s->ended_ = 0; // a second start while a lock runs changes nothing
        } else {
            std::fputs("dintels: another program holds the session lock; the session stays as "
                       "it locked it\n",
                       stderr);
            s->ended_ = 1;
        }
    }
    static constexpr ext_session_lock_v1_listener Lock{Locked, Finished};

    static void Configure(void* data, ext_session_lock_surface_v1*, std::uint32_t serial,
                          std::uint32_t width, std::uint32_t height) {
        auto* o = static_cast<SessionLock::Output*>(data);
        // The sizes arrive unsigned. Capped at 1 << 30 they stay positive as int, where 4294967295
        // would turn into -1; the real limit, SideMax, is applied by SessionLock::Configure.
        o->lock->Configure(*o, serial, int(std::min<std::uint32_t>(width, 1u << 30)),
                           int(std::min<std::uint32_t>(height, 1u << 30)));
    }
    static constexpr ext_session_lock_surface_v1_listener Surface{Configure};

    static void MoveTo(SessionLock::Output* o, std::int32_t x, std::int32_t y) {
        // Compositors may repeat a place that has not changed. Only a real move sets remade_, so
        // that the saver is not told its whole layout again for nothing.
        if (o->x != x || o->y != y) {
            o->x = x;
            o->y = y;
            o->lock->remade_ = true;
        }
    }
    // Some compositors put every output at 0, 0 here: xdg-output's place wins where offered.
    static void Geometry(void* data, wl_output*, std::int32_t x, std::int32_t y, std::int32_t,
                         std::int32_t, std::int32_t, const char*, const char*, std::int32_t) {
        auto* o = static_cast<SessionLock::Output*>(data);
        // An output bound before the xdg-output manager may take its place from here first;
        // LogicalPosition overwrites it later.
        if (!o->place) {
            MoveTo(o, x, y);
        }
    }
    static void Mode(void*, wl_output*, std::uint32_t, std::int32_t, std::int32_t, std::int32_t) {}
    // Bind asks for version 1 of wl_output, which has these two events only, so the members left
    // null are never called.
    static constexpr wl_output_listener OutputEvents = [] {
        wl_output_listener l{};
        l.geometry = Geometry;
        l.mode = Mode;
        return l;
    }();

    static void LogicalPosition(void* data, zxdg_output_v1*, std::int32_t x, std::int32_t y) {
        MoveTo(static_cast<SessionLock::Output*>(data), x, y);
    }
    // libwayland aborts the process on an event whose handler is null, so events of no interest
    // still need an empty function.
    static void LogicalSize(void*, zxdg_output_v1*, std::int32_t, std::int32_t) {}
    static void PlaceDone(void*, zxdg_output_v1*) {}
    static constexpr zxdg_output_v1_listener Place = [] {
        zxdg_output_v1_listener l{};
        l.logical_position = LogicalPosition;
        l.logical_size = LogicalSize;
        l.done = PlaceDone;
        return l;
    }();

    static void FrameDone(void* data, wl_callback* callback, std::uint32_t) {
        auto* o = static_cast<SessionLock::Output*>(data);
        // The callback is spent once it has fired. It is destroyed and cleared before Show, which
        // stores a new one in the same field.
        wl_callback_destroy(callback);
        o->frame = nullptr;
        // The damage is a box of left, top, right, bottom, and right > left means that something
        // waits. With nothing waiting no new frame is asked for, and the next Damage record or
        // Refill then shows at once.
        if (o->damage[2] > o->damage[0]) {
            o->lock->Show(*o);
        }
    }
    static constexpr wl_callback_listener Frame{FrameDone};

    // The event carries the full set of capabilities each time, not the change. Comparing it with
    // the objects held makes repeats harmless, and a device that is unplugged and comes back gets
    // a fresh object and listener.
    static void Capabilities(void* data, wl_seat* seat, std::uint32_t caps) {
        auto* s = static_cast<SessionLock::Seat*>(data);
        bool keyboard = caps & WL_SEAT_CAPABILITY_KEYBOARD;
        bool pointer = caps & WL_SEAT_CAPABILITY_POINTER;
        if (keyboard && !s->keyboard) {
            s->keyboard = wl_seat_get_keyboard(seat);
            wl_keyboard_add_listener(s->keyboard, &Keyboard, s);
        } else if (!keyboard && s->keyboard) {
            wl_keyboard_destroy(s->keyboard);
            s->keyboard = nullptr;
        }
        if (pointer && !s->pointer) {
            s->pointer = wl_seat_get_pointer(seat);
            wl_pointer_add_listener(s->pointer, &Pointer, s);
        } else if (!pointer && s->pointer) {
            wl_pointer_destroy(s->pointer);
            s->pointer = nullptr;
            // A destroyed pointer delivers no leave event, so the output it was on is forgotten
            // here.
            s->pointerOn = nullptr;
        }
    }
    static constexpr wl_seat_listener SeatEvents = [] {
        wl_seat_listener l{};
        l.capabilities = Capabilities;
        l.name = [](void*, wl_seat*, const char*) {};
        return l;
    }();

    // The keymap is not read here: the saver gets the descriptor as it came.
    static void Keymap(void* data, wl_keyboard*, std::uint32_t format, int fd, std::uint32_t size) {
        SessionLock* l = static_cast<SessionLock::Seat*>(data)->lock;
        // The descriptor belongs to us from the moment the event comes, so a keymap that is
        // refused must still be closed. The size is checked here because it is passed on to the
        // saver as it stands.
        if (format != WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1 || size == 0 || size > KeymapMax) {
            close(fd);
            return;
        }
        if (l->keymap_ >= 0) {
            close(l->keymap_);
        }
        l->keymap_ = fd;
        l->keymapSize_ = size;
        // It goes to the saver among the keys: those after it are of its layout. One that a
        // newer keymap replaced before it went is passed over for that one.
        wire::Record r;
        r.kind = wire::RecordKind::Keymap;
        r.value = size;
        // The number tells SendInput which queued record the kept descriptor belongs to. If
        // keymaps 1 and 2 arrive before the queue is drained, keymaps_ is 2: record 1 is skipped
        // and record 2 goes out with the descriptor.
        r.window = ++l->keymaps_;
        l->Queue(r);
    }
    static void Enter(void*, wl_keyboard*, std::uint32_t, wl_surface*, wl_array*) {}
    static void Leave(void*, wl_keyboard*, std::uint32_t, wl_surface*) {}
    static void Key(void* data, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t key,
                    std::uint32_t state) {
        SessionLock* l = static_cast<SessionLock::Seat*>(data)->lock;
        wire::Record r;
        r.kind = wire::RecordKind::Key;
        r.pressed = state == WL_KEYBOARD_KEY_STATE_PRESSED;
        // The A key, 30 in Linux's codes, becomes 38.
        r.code = key + 8; // xkb's numbering, as X's
        // The state is what the last Modifiers event left. It is kept once for the lock, not per
        // seat, so a modifier held on one seat's keyboard also marks the keys and pointer events
        // of another.
        r.state = l->state_;
        l->Queue(r);
    }
    // The real modifiers come first in every keymap, in X's order, and the group as X has it.
    static void Modifiers(void* data, wl_keyboard*, std::uint32_t, std::uint32_t depressed,
                          std::uint32_t latched, std::uint32_t locked, std::uint32_t group) {
        SessionLock* l = static_cast<SessionLock::Seat*>(data)->lock;
        // The low eight bits are the real modifiers, and the group goes into bits 13 and 14. Shift
        // held (0x01), Caps Lock on (0x02) and group 1 give 0x03 | 0x2000 = 0x2003. Virtual
        // modifiers above bit 7 are cut off. No record is queued: the value travels with the next
        // key, button or move.
        l->state_ = std::uint16_t(((depressed | latched | locked) & 0xFF) | ((group & 3) << 13));
    }
    static constexpr wl_keyboard_listener Keyboard = [] {
        wl_keyboard_listener l{};
        l.keymap = Keymap;
        l.enter = Enter;
        l.leave = Leave;
        l.key = Key;
        l.modifiers = Modifiers;
        l.repeat_info = [](void*, wl_keyboard*, std::int32_t, std::int32_t) {};
        return l;
    }();

    static void Move(SessionLock::Seat* s, wl_fixed_t sx, wl_fixed_t sy) {
        // Without a known output under the pointer there is nothing to measure from, and the move
        // is dropped.
        if (!s->pointerOn) {
            return;
        }
        // Origin leaves its arguments alone when no output has a buffer yet, hence the zeros.
        std::int32_t x0 = 0, y0 = 0;
        s->lock->Origin(x0, y0);
        wire::Record r;
        r.kind = wire::RecordKind::Motion;
        // Positions come relative to the surface and in 1/256 pixels; the saver gets whole pixels
        // from the layout's corner, the same one TellSaver measures from. With outputs at x -1920
        // and 0, a pointer at 100.5 on the second gives 0 + 1920 + 100 = 2020. The clamp keeps the
        // result within an int16_t.
        r.x = std::int16_t(std::clamp(s->pointerOn->x - x0 + wl_fixed_to_int(sx), 0, 32767));
        r.y = std::int16_t(std::clamp(s->pointerOn->y - y0 + wl_fixed_to_int(sy), 0, 32767));
        r.state = s->lock->state_;
        s->lock->Queue(r);
    }
    // Over the lock the pointer is hidden: the guard draws no pointer of its own.
    static void PointerEnter(void* data, wl_pointer* pointer, std::uint32_t serial,
                             wl_surface* surface, wl_fixed_t sx, wl_fixed_t sy) {
        auto* s = static_cast<SessionLock::Seat*>(data);
        // A null surface hides the pointer. The request needs the serial of this enter event, so
        // it is made anew on each entry.
        wl_pointer_set_cursor(pointer, serial, nullptr, 0, 0);
        // It is cleared first, so that a surface matching none of the outputs leaves no stale
        // output behind, and Move then does nothing.
        s->pointerOn = nullptr;
        for (auto& o : s->lock->outputs_) {
            if (o->surface == surface) {
                s->pointerOn = o.get();
            }
        }
        // The enter event brings a position of its own, and no motion need follow it, so it is
        // passed on as a move.
        Move(s, sx, sy);
    }
    static void PointerLeave(void* data, wl_pointer*, std::uint32_t, wl_surface*) {
        static_cast<SessionLock::Seat*>(data)->pointerOn = nullptr;
    }
    static void Motion(void* data, wl_pointer*, std::uint32_t, wl_fixed_t sx, wl_fixed_t sy) {
        Move(static_cast<SessionLock::Seat*>(data), sx, sy);
    }
    static void Button(void* data, wl_pointer*, std::uint32_t, std::uint32_t, std::uint32_t button,
                       std::uint32_t state) {
        auto* s = static_cast<SessionLock::Seat*>(data);
        wire::Record r;
        r.kind = wire::RecordKind::Button;
        r.code = XButton(button);
        r.pressed = state == WL_POINTER_BUTTON_STATE_PRESSED;
        r.state = s->lock->state_;
        // Side buttons and the like have no number from XButton and go no further. The record
        // carries no position: that went ahead in the moves.
        if (r.code) {
            s->lock->Queue(r);
        }
    }
    // Wheel turns are not passed to the saver.
    static void Axis(void*, wl_pointer*, std::uint32_t, std::uint32_t, wl_fixed_t) {}
    static constexpr wl_pointer_listener Pointer = [] {
        wl_pointer_listener l{};
        l.enter = PointerEnter;
        l.leave = PointerLeave;
        l.motion = Motion;
        l.button = Button;
        l.axis = Axis;
        // These four events exist from version 5 of wl_seat on, and Bind asks for up to 7, so they
        // can arrive and need handlers. The ones added in later versions cannot, and stay null.
        l.frame = [](void*, wl_pointer*) {};
        l.axis_source = [](void*, wl_pointer*, std::uint32_t) {};
        l.axis_stop = [](void*, wl_pointer*, std::uint32_t, std::uint32_t) {};
        l.axis_discrete = [](void*, wl_pointer*, std::uint32_t, std::int32_t) {};
        return l;
    }();
};

// Disconnect does nothing without a display, so this is harmless after Release or Abandon. On its
// own it sends no unlock: a lock still held stays locked in the compositor.
SessionLock::~SessionLock() {
    Disconnect();
}

int SessionLock::Open(std::uint32_t, bool othersHoldLockFile) {
    // Kept for Finished, which may come long after this call.
    othersHoldLockFile_ = othersHoldLockFile;
    display_ = wl_display_connect(nullptr);
    if (!display_) {
        const char* name = std::getenv("WAYLAND_DISPLAY");
        std::fprintf(stderr, "dintels: cannot connect to the Wayland display '%s'\n",
                     name ? name : "");
        return 1;
    }
    registry_ = wl_display_get_registry(display_);
    wl_registry_add_listener(registry_, &LockEvents::Registry, this);
    // The listener must be in place before this round trip: it waits until the compositor has
    // announced its globals, and Bind has filled manager_, compositor_, shm_ and outputs_ by the
    // time they are tested below.
    if (wl_display_roundtrip(display_) < 0) {
        std::fputs("dintels: lost the Wayland display\n", stderr);
        return 1;
    }
    // Without the protocol no client can keep the session from showing: nothing is covered.
    if (!manager_) {
        std::fputs("dintels: this Wayland compositor offers no session lock "
                   "(ext-session-lock-v1), so the screen is not locked\n",
                   stderr);
        return 1;
    }
    if (!compositor_ || !shm_) {
        std::fputs("dintels: this Wayland compositor offers no surfaces in shared memory "
                   "(wl_compositor, wl_shm), so the screen is not locked\n",
                   stderr);
        return 1;
    }
    lock_ = ext_session_lock_manager_v1_lock(manager_);
    ext_session_lock_v1_add_listener(lock_, &LockEvents::Lock, this);
    // The outputs found during the round trip were bound while lock_ was still null, so Bind left
    // them uncovered. From here on Bind covers new ones itself.
    for (auto& o : outputs_) {
        Cover(*o);
    }
    // This sends the requests without waiting for an answer. The -1 below means go on, not locked:
    // the locked or finished event is seen once Next dispatches it.
    wl_display_flush(display_);
    return -1;
}

// The managers are bound once, the first of each kind, while every output and seat gets an object
// of its own. `name` is the registry's number for the global, and Unbind is given the same number
// when it goes away.
void SessionLock::Bind(std::uint32_t name, const char* interface, std::uint32_t version) {
    if (std::strcmp(interface, ext_session_lock_manager_v1_interface.name) == 0 && !manager_) {
        manager_ = static_cast<ext_session_lock_manager_v1*>(
            wl_registry_bind(registry_, name, &ext_session_lock_manager_v1_interface, 1));
    } else if (std::strcmp(interface, wl_compositor_interface.name) == 0 && !compositor_) {
        // wl_surface_damage_buffer exists from version 4 on; Show looks at the version bound here
        // before it uses it.
        compositorVersion_ = std::min<std::uint32_t>(version, 4);
        compositor_ = static_cast<wl_compositor*>(
            wl_registry_bind(registry_, name, &wl_compositor_interface, compositorVersion_));
    } else if (std::strcmp(interface, zxdg_output_manager_v1_interface.name) == 0 && !places_) {
        places_ = static_cast<zxdg_output_manager_v1*>(
            wl_registry_bind(registry_, name, &zxdg_output_manager_v1_interface, 1));
        // Globals come in any order. Outputs announced before this manager get their xdg-output
        // now, those after it when they are bound.
        for (auto& o : outputs_) {
            Place(*o);
        }
    } else if (std::strcmp(interface, wl_shm_interface.name) == 0 && !shm_) {
        shm_ = static_cast<wl_shm*>(wl_registry_bind(registry_, name, &wl_shm_interface, 1));
    } else if (std::strcmp(interface, wl_output_interface.name) == 0) {
        auto o = std::make_unique<Output>();
        o->lock = this;
        o->name = name;
        o->output =
            static_cast<wl_output*>(wl_registry_bind(registry_, name, &wl_output_interface, 1));
        // The listener holds the bare address of the Output. Moving the unique_ptr into outputs_
        // moves the pointer and not the object, so the address stays good until Unbind or
        // Disconnect.
        wl_output_add_listener(o->output, &LockEvents::OutputEvents, o.get());
        outputs_.push_back(std::move(o));
        Place(*outputs_.back());
        // An output plugged in while the session is locked is covered at once.
        if (lock_) {
            Cover(*outputs_.back());
        }
    } else if (std::strcmp(interface, wl_seat_interface.name) == 0) {
        auto s = std::make_unique<Seat>();
        s->lock = this;
        s->name = name;
        // From version 7 on, a compositor hands each client its keymap read-only.
        s->seat = static_cast<wl_seat*>(wl_registry_bind(registry_, name, &wl_seat_interface,
                                                         std::min<std::uint32_t>(version, 7)));
        wl_seat_add_listener(s->seat, &LockEvents::SeatEvents, s.get());
        seats_.push_back(std::move(s));
    }
}

// The number may be an output's, a seat's, or that of a global we never bound; for the last
// nothing happens.
void SessionLock::Unbind(std::uint32_t name) {
    for (auto it = outputs_.begin(); it != outputs_.end(); ++it) {
        if ((*it)->name == name) {
            // Seats point at outputs without owning them. Left in place, this pointer would be
            // read by the next Move after the output was freed.
            for (auto& s : seats_) {
                if (s->pointerOn == it->get()) {
                    s->pointerOn = nullptr;
                }
            }
            Uncover(**it);
            if ((*it)->place) {
                zxdg_output_v1_destroy((*it)->place);
            }
            wl_output_destroy((*it)->output);
            outputs_.erase(it);
            // The layout without this output may have another corner and size, so the saver must
            // be told again. erase has invalidated the iterator, hence the return.
            remade_ = true;
            return;
        }
    }
    for (auto it = seats_.begin(); it != seats_.end(); ++it) {
        if ((*it)->name == name) {
            Seat& s = **it;
            if (s.keyboard) {
                wl_keyboard_destroy(s.keyboard);
            }
            if (s.pointer) {
                wl_pointer_destroy(s.pointer);
            }
            wl_seat_destroy(s.seat);
            seats_.erase(it);
            return;
        }
    }
}

void SessionLock::Place(Output& o) {
    // Called both when an output is bound and when the manager is. Whichever comes second creates
    // the object, and the second test keeps it to one.
    if (places_ && !o.place) {
        o.place = zxdg_output_manager_v1_get_xdg_output(places_, o.output);
        zxdg_output_v1_add_listener(o.place, &LockEvents::Place, &o);
    }
}

// Needs lock_ and compositor_. No buffer is attached yet: the protocol wants the first configure
// acknowledged before that, and Configure does so and then has Refill show one.
void SessionLock::Cover(Output& o) {
    o.surface = wl_compositor_create_surface(compositor_);
    o.lockSurface = ext_session_lock_v1_get_lock_surface(lock_, o.surface, o.output);
    ext_session_lock_surface_v1_add_listener(o.lockSurface, &LockEvents::Surface, &o);
}

// Takes down what Cover, Refill and Show made, but keeps the output and its place. The lock
// surface goes before the wl_surface whose role it is, as the protocol demands. Each field is
// reset, so a second call, or one for an output that was never covered, does nothing.
void SessionLock::Uncover(Output& o) {
    if (o.frame) {
        wl_callback_destroy(o.frame);
        o.frame = nullptr;
    }
    if (o.lockSurface) {
        ext_session_lock_surface_v1_destroy(o.lockSurface);
        o.lockSurface = nullptr;
    }
    if (o.surface) {
        wl_surface_destroy(o.surface);
        o.surface = nullptr;
    }
    if (o.buffer) {
        wl_buffer_destroy(o.buffer);
        o.buffer = nullptr;
    }
    if (o.fd >= 0) {
        close(o.fd);
        o.fd = -1;
    }
}

void SessionLock::Configure(Output& o, std::uint32_t serial, int width, int height) {
    // The acknowledgement applies to the next commit, so it has to come before the commit on
    // either path below.
    ext_session_lock_surface_v1_ack_configure(o.lockSurface, serial);
    if (width < 1 || height < 1 || width > SideMax || height > SideMax) {
        std::fprintf(stderr, "dintels: an output of %d x %d pixels is shown black\n", width,
                     height);
        width = std::clamp(width, 1, 64);
        height = std::clamp(height, 1, 64);
    }
    // Same size: the buffer, with what the saver has drawn in it, stays. The bare commit is only
    // there to make the acknowledgement take effect.
    if (o.buffer && width == o.width && height == o.height) {
        wl_surface_commit(o.surface);
        return;
    }
    // Refill takes the size from these fields, so they are set first.
    o.width = width;
    o.height = height;
    if (Refill(o)) {
        remade_ = true;
    }
}

// A fresh buffer in the backdrop's colour, shown at once. Its memory is sealed at its size, so
// that the saver it is lent to cannot shrink it under the compositor or us.
bool SessionLock::Refill(Output& o) {
    // Four bytes a pixel: 1920 x 1080 makes 8294400. The factors are widened before they are
    // multiplied, so that the product is not computed in int.
    std::size_t size = std::size_t(o.width) * std::size_t(o.height) * 4;
    int fd = memfd_create("dintels-lock", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0 || ftruncate(fd, off_t(size)) != 0 ||
        fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL) != 0) {
        if (fd >= 0) {
            close(fd);
        }
        std::fprintf(stderr, "dintels: cannot make the lock's picture of an output: %s\n",
                     std::strerror(errno));
        return false;
    }
    void* pixels = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (pixels == MAP_FAILED) {
        close(fd);
        return false;
    }
    // The backdrop's 0xRRGGBB is already a pixel of XRGB8888, whose top byte is ignored. The fill
    // is done before the compositor hears of the buffer, so old or empty memory is never shown.
    std::fill_n(static_cast<std::uint32_t*>(pixels), size / 4, backdrop_);
    // The guard draws nothing after this, so the mapping is not kept; the descriptor is, because
    // TellSaver lends it.
    munmap(pixels, size);
    wl_shm_pool* pool = wl_shm_create_pool(shm_, fd, std::int32_t(size));
    wl_buffer* buffer =
        wl_shm_pool_create_buffer(pool, 0, o.width, o.height, o.width * 4, WL_SHM_FORMAT_XRGB8888);
    // The buffer keeps the pool's memory alive in the compositor, so the pool object can go at
    // once.
    wl_shm_pool_destroy(pool);
    if (o.buffer) {
        wl_buffer_destroy(o.buffer);
    }
    if (o.fd >= 0) {
        close(o.fd);
    }
    o.fd = fd;
    o.buffer = buffer;
    // A new number for each buffer ever made. TellSaver sends it along, and a Damage record that
    // names an older one is dropped, so that late word of an old picture does not touch the new
    // one.
    o.generation = ++generations_;
    // The whole buffer counts as damaged.
    o.damage[0] = o.damage[1] = 0;
    o.damage[2] = o.width;
    o.damage[3] = o.height;
    // With a frame still pending the new buffer waits for FrameDone, or for Tend when that takes
    // too long.
    if (!o.frame) {
        Show(o);
    }
    return true;
}

// What was drawn since the last frame goes to the compositor, and a frame is asked for: what
// the saver draws before it comes waits for it.
void SessionLock::Show(Output& o) {
    // Callers make sure that o.frame is null: the callback made below would otherwise overwrite
    // one still in use.
    if (!o.surface || !o.buffer) {
        return;
    }
    wl_surface_attach(o.surface, o.buffer, 0, 0);
    // The box becomes a corner and a size: 10, 20, 110, 70 gives x 10, y 20, width 100, height 50.
    int x = o.damage[0], y = o.damage[1], w = o.damage[2] - x, h = o.damage[3] - y;
    if (compositorVersion_ >= 4) {
        wl_surface_damage_buffer(o.surface, x, y, w, h);
    } else {
        // The older request counts in surface units, not buffer pixels. The two agree here because
        // no buffer scale is set.
        wl_surface_damage(o.surface, x, y, w, h);
    }
    o.damage[0] = o.damage[1] = o.damage[2] = o.damage[3] = 0;
    // A frame request belongs to the commit that follows it, so it must come before the commit.
    o.frame = wl_surface_frame(o.surface);
    // Tend measures from here how long the compositor has kept us waiting.
    o.frameAt = Now();
    wl_callback_add_listener(o.frame, &LockEvents::Frame, &o);
    wl_surface_commit(o.surface);
}

// Only marks the buffers as stale; the next Tend replaces them. With no output yet the colour
// alone is enough, since Refill reads it when the first buffer is made.
void SessionLock::Backdrop(std::uint32_t rgb) {
    if (rgb != backdrop_) {
        backdrop_ = rgb;
        stale_ = stale_ || !outputs_.empty();
    }
}

bool SessionLock::Broken() const {
    // An error on a Wayland connection is final, so once this turns true it stays so for that
    // connection.
    return !display_ || wl_display_get_error(display_) != 0;
}

int SessionLock::Descriptor() const {
    return display_ ? wl_display_get_fd(display_) : -1;
}

// A compositor that is slow to ask for a frame, or asks for none, still shows what was drawn:
// the prompt must not wait for the terrain's next frame.
int SessionLock::WakeWithinMs() const {
    for (const auto& o : outputs_) {
        // The same test as in Tend: drawing that waits on a frame. The loop must turn in time for
        // Tend to show it, even if no event comes.
        if (o->frame && o->damage[2] > o->damage[0]) {
            return int(FrameWaitMs);
        }
    }
    return -1;
}

void SessionLock::Tend(std::uint32_t now) {
    for (auto& o : outputs_) {
        if (o->frame && o->damage[2] > o->damage[0] && Due(now, o->frameAt, FrameWaitMs)) {
            // The overdue callback is dropped so that Show may ask for a new one; an answer to the
            // old one no longer reaches FrameDone.
            wl_callback_destroy(o->frame);
            o->frame = nullptr;
            Show(*o);
        }
    }
    // The flag is set by Backdrop and SaverGone, and cleared here before the work. Outputs without
    // a buffer are skipped, since their first configure makes one in the current colour.
    if (std::exchange(stale_, false)) {
        for (auto& o : outputs_) {
            if (o->buffer) {
                Refill(*o);
            }
        }
        remade_ = true;
        // Until TellSaver has lent out the new buffers, Damage records are ignored.
        told_ = false;
    }
    Settle();
}

bool SessionLock::TakeRemade() {
    return std::exchange(remade_, false);
}

// The outputs' place in the layout is measured from its top-left corner.
void SessionLock::Origin(std::int32_t& x, std::int32_t& y) const {
    // The first output sets the corner instead of being compared with what the caller passed in: a
    // lone output at 1920 must give 1920, not min(0, 1920). Two outputs at 1920, 0 and 0, 200 give
    // 0, 0. Those without a buffer do not count, as TellSaver leaves them out too.
    bool first = true;
    for (const auto& o : outputs_) {
        if (o->buffer) {
            x = first ? o->x : std::min(x, o->x);
            y = first ? o->y : std::min(y, o->y);
            first = false;
        }
    }
}

void SessionLock::TellSaver(SaverProcess& saver) {
    // A saver is told once there is somewhere to draw: the first configure makes it so.
    if (std::none_of(outputs_.begin(), outputs_.end(), [](const auto& o) { return o->buffer; })) {
        return;
    }
    // A keymap normally reaches the saver through the queue, but a saver started later has missed
    // it. So the one in force is sent first, and our descriptor stays open for the next saver.
    if (keymap_ >= 0) {
        wire::Record k;
        k.kind = wire::RecordKind::Keymap;
        k.value = keymapSize_;
        saver.SendWith(k, keymap_);
    }
    std::int32_t x0 = 0, y0 = 0;
    Origin(x0, y0);
    int right = 0, bottom = 0;
    for (const auto& o : outputs_) {
        if (!o->buffer) {
            continue;
        }
        wire::Record r;
        r.kind = wire::RecordKind::Output;
        // The output's name and the buffer's generation come back in the saver's Damage records,
        // where OnSaverRecord matches both.
        r.value = o->name;
        r.window = o->generation;
        // The upper bound leaves room for the width, so that the right edge fits 16 bits as well:
        // an output 1920 wide at 40000 is put at 30847, and ends at 32767.
        r.x = std::int16_t(std::clamp(o->x - x0, 0, 32767 - o->width));
        r.y = std::int16_t(std::clamp(o->y - y0, 0, 32767 - o->height));
        r.width = std::uint16_t(o->width);
        r.height = std::uint16_t(o->height);
        // The far edges add up to the size of the whole layout: 1920 x 1080 at 0, 0 beside 1280 x
        // 1024 at 1920, 0 gives 3200 x 1080. That is why the Parent record can only follow the
        // outputs.
        right = std::max(right, r.x + o->width);
        bottom = std::max(bottom, r.y + o->height);
        saver.SendWith(r, o->fd);
    }
    wire::Record layout;
    layout.kind = wire::RecordKind::Parent;
    layout.width = std::uint16_t(std::min(right, 32767));
    layout.height = std::uint16_t(std::min(bottom, 32767));
    saver.Send(layout);
    // From now on Damage records are accepted, and the end of the saver makes the buffers stale.
    told_ = true;
}

// The saver says where it drew; only a buffer it was lent, and only within it, is shown anew.
void SessionLock::OnSaverRecord(const wire::Record& r) {
    if (r.kind != wire::RecordKind::Damage || !told_) {
        return;
    }
    for (auto& o : outputs_) {
        // An output unplugged meanwhile, or a buffer replaced since the saver drew, matches
        // nothing, and the record is dropped.
        if (o->name != r.value || o->generation != r.window || !o->buffer) {
            continue;
        }
        // Both edges are cut to the buffer. A record at x -10 with width 50 becomes 0 to 40; one
        // wholly outside becomes empty and is dropped below.
        int x0 = std::clamp<int>(r.x, 0, o->width), y0 = std::clamp<int>(r.y, 0, o->height);
        int x1 = std::clamp(r.x + int(r.width), 0, o->width);
        int y1 = std::clamp(r.y + int(r.height), 0, o->height);
        if (x1 <= x0 || y1 <= y0) {
            return;
        }
        int* d = o->damage;
        // One box gathers everything until the next frame: 0, 0, 40, 40 joined with 100, 10, 120,
        // 20 gives 0, 0, 120, 40. An empty box must be replaced, not joined, or its zeros would
        // stretch every box to the top-left corner.
        bool empty = d[2] <= d[0];
        d[0] = empty ? x0 : std::min(d[0], x0);
        d[1] = empty ? y0 : std::min(d[1], y0);
        d[2] = empty ? x1 : std::max(d[2], x1);
        d[3] = empty ? y1 : std::max(d[3], y1);
        // While a frame is pending the box just grows; FrameDone or Tend shows it.
        if (!o->frame) {
            Show(*o);
        }
        return;
    }
}

void SessionLock::SaverGone() {
    // A saver that was never told had no buffer lent to it, so the backdrop is still intact.
    // Otherwise Tend swaps the buffers, and until then the last picture stands.
    if (told_) {
        stale_ = true;
    }
}

void SessionLock::Queue(const wire::Record& r) {
    // Moves give way to keys when the loop falls far behind.
    if (input_.size() >= QueueMax && r.kind == wire::RecordKind::Motion) {
        return;
    }
    // Moves stop at QueueMax, which leaves the upper half to keys, buttons and keymaps. At twice
    // QueueMax these are dropped as well, so the queue cannot grow without end.
    if (input_.size() < QueueMax * 2) {
        input_.push_back(r);
    }
}

bool SessionLock::Next(wire::Record& input, bool& held) {
    // The connection is read once per run of calls. With two events waiting, the first call reads
    // and returns one, the second returns the other, and the third finds the queue empty with
    // pumped_ set, clears it and returns false. Without the flag, a steady stream of events could
    // keep the caller's loop from ending.
    if (input_.empty() && !pumped_ && !Broken()) {
        pumped_ = true;
        // libwayland refuses to prepare a read while events it has already read are undispatched,
        // so those are handled first.
        while (wl_display_prepare_read(display_) != 0) {
            wl_display_dispatch_pending(display_);
        }
        pollfd p{wl_display_get_fd(display_), POLLIN, 0};
        // A timeout of 0 never blocks. Once prepared, a read must be either carried out or
        // cancelled.
        if (poll(&p, 1, 0) > 0) {
            wl_display_read_events(display_);
        } else {
            wl_display_cancel_read(display_);
        }
        // Here the LockEvents handlers run and fill input_; they may also change outputs, keymaps
        // or the state of the lock.
        wl_display_dispatch_pending(display_);
    }
    if (input_.empty()) {
        pumped_ = false;
        return false;
    }
    input = input_.front();
    input_.pop_front();
    // Asked as the record is taken out, not as it arrived: a lock confirmed later in the same
    // batch already counts.
    held = Held();
    return true;
}

void SessionLock::SendInput(SaverProcess& saver, const wire::Record& input) {
    if (input.kind == wire::RecordKind::Keymap) {
        // The record holds only a number and a size; the descriptor is added here. An older number
        // means that a newer keymap's record follows in the queue, and keymap_ already belongs to
        // that one.
        if (keymap_ >= 0 && input.window == keymaps_) {
            saver.SendWith(input, keymap_);
        }
        return;
    }
    saver.Send(input);
}

void SessionLock::Settle() {
    if (!Broken()) {
        // libwayland gathers requests in memory, and without a flush what Show or Refill asked for
        // could stay there while the loop sleeps.
        wl_display_flush(display_);
    }
}

// The session is unlocked only once the compositor said it was locked; before that the lock is
// only withdrawn.
void SessionLock::Release() {
    if (lock_ && !Broken()) {
        // The surfaces can go first: a locked session stays locked without them until the unlock
        // request below.
        for (auto& o : outputs_) {
            Uncover(*o);
        }
        if (locked_) {
            ext_session_lock_v1_unlock_and_destroy(lock_);
        } else {
            ext_session_lock_v1_destroy(lock_);
        }
        lock_ = nullptr;
        // Waits until the compositor has handled the unlock. If the connection closed before that,
        // the session could stay locked with nobody left to unlock it.
        wl_display_roundtrip(display_);
    }
    Disconnect();
}

// The connection closes with the lock held: the compositor keeps the session locked.
void SessionLock::Abandon() {
    Disconnect();
}

namespace {

// Frees our side of an object without a word to the compositor: the connection is closing.
template <class Object> void Forget(Object*& object) {
    // Each generated Wayland type is a wl_proxy underneath, so one cast serves them all. The
    // pointer is taken by reference and cleared, so objects that Release has already destroyed are
    // passed over.
    if (object) {
        wl_proxy_destroy(reinterpret_cast<wl_proxy*>(object));
        object = nullptr;
    }
}

} // namespace

// Sends no requests, so it also works on a broken connection and never unlocks. No events are
// dispatched in between, so nothing reads a seat's pointer to an output after outputs_ is cleared.
void SessionLock::Disconnect() {
    if (!display_) {
        return;
    }
    for (auto& o : outputs_) {
        Forget(o->frame);
        Forget(o->lockSurface);
        Forget(o->surface);
        Forget(o->buffer);
        Forget(o->place);
        Forget(o->output);
        if (o->fd >= 0) {
            close(o->fd);
        }
    }
    outputs_.clear();
    for (auto& seat : seats_) {
        Forget(seat->keyboard);
        Forget(seat->pointer);
        Forget(seat->seat);
    }
    seats_.clear();
    Forget(lock_);
    Forget(places_);
    Forget(manager_);
    Forget(shm_);
    Forget(compositor_);
    Forget(registry_);
    if (keymap_ >= 0) {
        close(keymap_);
        keymap_ = -1;
    }
    // This comes last, because the objects above belong to the display and must be freed before
    // it. The null then makes Broken true, Descriptor -1, and a second Disconnect a no-op.
    wl_display_disconnect(display_);
    display_ = nullptr;
}

} // namespace guard

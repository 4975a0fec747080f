// The guard's hold on a Wayland session: the compositor's own session lock
// (ext-session-lock-v1), one lock surface on every output showing the saver's frames from
// memory the guard shares with it, and the keyboard and pointer that the compositor gives to
// those surfaces alone. The compositor keeps the session locked if the guard goes away.
#pragma once

#include "guard/screen.h"

#include <deque>
#include <memory>
#include <vector>

struct wl_buffer;
struct wl_callback;
struct wl_compositor;
struct wl_display;
struct wl_keyboard;
struct wl_output;
struct wl_pointer;
struct wl_registry;
struct wl_seat;
struct wl_shm;
struct wl_surface;
struct ext_session_lock_manager_v1;
struct ext_session_lock_v1;
struct ext_session_lock_surface_v1;
struct zxdg_output_manager_v1;
struct zxdg_output_v1;

namespace guard {

struct LockEvents;

class SessionLock final : public Screen {
  public:
    SessionLock() = default;
    ~SessionLock() override;
    SessionLock(const SessionLock&) = delete;
    SessionLock& operator=(const SessionLock&) = delete;

    int Open(std::uint32_t asks, bool othersHoldLockFile) override;
    void Backdrop(std::uint32_t rgb) override;
    bool Broken() const override;
    bool Reconnect(std::uint32_t) override { return false; }
    int Descriptor() const override;
    int Ended() const override { return ended_; }
    void Tend(std::uint32_t now) override;
    bool Held() const override { return locked_ && ended_ < 0; }
    bool SaverShown() const override { return Held() && told_; }
    bool TakeRemade() override;
    void TellSaver(SaverProcess& saver) override;
    void OnSaverRecord(const wire::Record& r) override;
    void SaverGone() override;
    bool Next(wire::Record& input, bool& held) override;
    void SendInput(SaverProcess& saver, const wire::Record& input) override;
    void Settle() override;
    int WakeWithinMs() const override;
    void Release() override;
    void Abandon() override;
    const char* Name() const override { return "Wayland display"; }

    static constexpr int SideMax = 16384;             // an output's width or height, in pixels
    static constexpr std::size_t QueueMax = 4096;     // input records waiting for the loop
    static constexpr std::uint32_t FrameWaitMs = 250; // then what was drawn is shown regardless

  private:
    friend struct LockEvents;

    // One output, its lock surface and the buffer that surface shows.
    struct Output {
        SessionLock* lock = nullptr;
        std::uint32_t name = 0; // the compositor's global; the saver's number for it
        wl_output* output = nullptr;
        zxdg_output_v1* place = nullptr; // where the output lies in the layout, where offered
        wl_surface* surface = nullptr;
        ext_session_lock_surface_v1* lockSurface = nullptr;
        std::int32_t x = 0, y = 0; // in the compositor's layout
        int width = 0, height = 0; // as the compositor configured the lock surface
        int fd = -1;               // the buffer's memory
        wl_buffer* buffer = nullptr;
        std::uint32_t generation = 0;
        wl_callback* frame = nullptr; // a frame is on its way; what is drawn meanwhile waits
        std::uint32_t frameAt = 0;    // when it was asked for
        int damage[4] = {0, 0, 0, 0}; // x0, y0, x1, y1 drawn and not yet shown
    };

    // One seat, with its keyboard and pointer where it has them.
    struct Seat {
        SessionLock* lock = nullptr;
        std::uint32_t name = 0;
        wl_seat* seat = nullptr;
        wl_keyboard* keyboard = nullptr;
        wl_pointer* pointer = nullptr;
        Output* pointerOn = nullptr; // the output whose surface the pointer is over
    };

    void Bind(std::uint32_t name, const char* interface, std::uint32_t version);
    void Unbind(std::uint32_t name);
    void Place(Output& o);
    void Cover(Output& o);
    void Uncover(Output& o);
    void Configure(Output& o, std::uint32_t serial, int width, int height);
    bool Refill(Output& o);
    void Show(Output& o);
    void Queue(const wire::Record& r);
    void Origin(std::int32_t& x, std::int32_t& y) const;
    void Disconnect();

    wl_display* display_ = nullptr;
    wl_registry* registry_ = nullptr;
    wl_compositor* compositor_ = nullptr;
    std::uint32_t compositorVersion_ = 0;
    wl_shm* shm_ = nullptr;
    ext_session_lock_manager_v1* manager_ = nullptr;
    zxdg_output_manager_v1* places_ = nullptr;
    ext_session_lock_v1* lock_ = nullptr;
    std::vector<std::unique_ptr<Output>> outputs_;
    std::vector<std::unique_ptr<Seat>> seats_;
    std::deque<wire::Record> input_;
    bool pumped_ = false; // this run of Next has read the socket already
    int keymap_ = -1;     // the compositor's keymap, passed on to each saver
    std::uint32_t keymapSize_ = 0;
    std::uint32_t keymaps_ = 0; // how many the compositor has sent
    std::uint16_t state_ = 0;   // the modifiers and group, as X's core state holds them
    std::uint32_t backdrop_ = 0;
    std::uint32_t generations_ = 0;
    bool othersHoldLockFile_ = false;
    bool locked_ = false;
    bool remade_ = false; // the outputs or the keymap changed since the saver was told
    bool told_ = false;   // a saver was handed the current buffers
    bool stale_ = false;  // the saver that drew into them ended: fresh ones in the backdrop
    int ended_ = -1;
};

} // namespace guard

// The hack modes: the saver draws into one window, another program's or one of its own.
#pragma once

#include "host/x11/x11_host.h"

#include <cstdint>
#include <memory>
#include <string>

namespace host::x11 {

// The window a hack draws into instead of a screen of its own.
struct HackTarget {
    enum class Kind { Foreign, Own };
    Kind kind = Kind::Foreign;
    std::uint32_t window = 0;       // Foreign: the X window; 0 for $XSCREENSAVER_WINDOW, else root
    int width = 1280, height = 720; // Own: its size
};

class HackHost final : public X11Host {
  public:
    static std::unique_ptr<HackHost> Open(const HackTarget& target, std::string& error);
    // Connects and takes the window to draw into; null with a reason when it is not there.

    int OpenWindow(const win16::HostWindowSpec& request) override;
    // Every window the program opens is the one window there is.

  private:
    HackHost() = default;
    bool Take(const HackTarget& target, std::string& error);
    void HandleEvent(std::uint8_t type, xcb_generic_event_t* e) override;
    bool Refit() override;

    xcb_window_t target_ = 0;
    bool ownTarget_ = false;
    bool targetShown_ = false; // another program's window was mapped when taken
};

} // namespace host::x11

// The settings' windows: ordinary top-level windows with the window manager's title bars.
#pragma once

#include "host/x11/x11_host.h"

#include <memory>
#include <string>

namespace host::x11 {

class Clipboard;

class DesktopHost final : public X11Host {
  public:
    static std::unique_ptr<DesktopHost> Open(std::string& error);
    // Connects and reads the keyboard's layout; null with a reason when it cannot.

    ~DesktopHost() override;

    int OpenWindow(const win16::HostWindowSpec& request) override;
    void SetTitle(int window, const std::string& utf8) override;
    void FocusWindow(int window) override;
    std::string ClipboardText() override;
    void SetClipboardText(const std::string& utf8) override;

  private:
    DesktopHost() = default;
    win16::HostRect Place(const win16::HostWindowSpec& request) const;
    void HandleEvent(std::uint8_t type, xcb_generic_event_t* e) override;
    Clipboard& TheClipboard();

    std::unique_ptr<Clipboard> clipboard_;
};

} // namespace host::x11

// The real display: one borderless window over every monitor, input, grabs and frame waits.
#pragma once

#include "platform/host.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

struct SDL_Window;
struct SDL_Surface;

namespace host {

class Font;

// The window a hack draws into instead of the saver's own screen.
struct HackTarget {
    enum class Kind { Screen, Foreign, Window };
    Kind kind = Kind::Screen;
    unsigned long window = 0;       // Foreign: the X window; 0 for $XSCREENSAVER_WINDOW, else root
    int width = 1280, height = 720; // Window: its size
};

class SdlHost final : public win16::Host {
  public:
    static std::unique_ptr<SdlHost> Open(std::string& error, HackTarget hack = {});
    // Connects to the display; null with a one-line reason when there is none.

    bool TakeResize();
    // True once after the hack window changed size and ended the run; the new size holds.

    ~SdlHost() override;

    int ScreenWidth() const override { return width_; }
    int ScreenHeight() const override { return height_; }
    win16::HostRect PrimaryMonitor() const override { return {0, 0, width_, height_}; }
    std::uint32_t Clock() override;
    int OpenWindow(const win16::HostWindowSpec& request) override;
    void CloseWindow(int window) override;
    void SetTitle(int window, const std::string& utf8) override;
    void FocusWindow(int window) override;
    void Present(int window, std::span<const win16::HostRect> rects,
                 const win16::PixelSource& source) override;
    bool PollEvent(win16::HostEvent& event) override;
    void Wait(std::uint32_t timeoutMs) override;
    void MovePointer(int x, int y) override;
    void SetCursor(win16::HostCursor) override {}
    void Grab(bool on) override;
    void ReleaseScreen() override {}
    std::string ClipboardText() override;
    void SetClipboardText(const std::string& utf8) override;
    void Beep() override;
    win16::HostTextSize MeasureText(win16::HostFont font, const std::string& utf8) override;
    void DrawText(win16::HostFont font, win16::HostPixels target, int clipX, int clipY, int clipW,
                  int clipH, int x, int y, const std::string& utf8, std::uint32_t rgb) override;

  private:
    struct HostWindow {
        SDL_Window* sdl = nullptr;
        SDL_Surface* surface = nullptr;
        bool screen = false;
        bool direct = false;               // the surface is 32-bit XRGB: compose straight in
        std::vector<std::uint32_t> pixels; // otherwise composed here and converted
        int width = 0, height = 0;
    };

    SdlHost() = default;
    bool Translate(const void* sdlEvent, win16::HostEvent& event);
    bool TranslateHack(const void* sdlEvent, win16::HostEvent& event);
    bool OpenHackWindow(std::string& error);
    void MeasureHackWindow();
    void TakeFocusBack();
    void AttachSurface(HostWindow& w);
    HostWindow* Find(int window);
    win16::HostPixels Pixels(int window);
    int IdOf(unsigned sdlWindowId) const;
    Font* FontOf(win16::HostFont font);

    int originX_ = 0, originY_ = 0, width_ = 0, height_ = 0;
    std::map<int, HostWindow> windows_;
    int nextWindow_ = 1;
    int screen_ = 0;
    bool grabbed_ = false;
    bool commandKeyDown_ = false; // the last key went down with Alt or Ctrl
    HackTarget hack_;
    SDL_Window* hackWindow_ = nullptr;
    bool resized_ = false, quitSent_ = false, gone_ = false;
    int dpi_ = 96;
    std::uint32_t lastRaise_ = 0;
    std::unique_ptr<Font> fonts_[2];
    bool fontsTried_[2] = {false, false};
};

} // namespace host

// The real display: one borderless window over every monitor, input, grabs and frame waits.
#pragma once

#include "platform/host.h"

#include <memory>
#include <string>
#include <vector>

struct SDL_Window;
struct SDL_Surface;

namespace host {

class Font;

class SdlHost final : public win16::Host {
  public:
    static std::unique_ptr<SdlHost> Open(std::string& error);
    // Connects to the display; null with a one-line reason when there is none.

    ~SdlHost() override;

    int ScreenWidth() const override { return width_; }
    int ScreenHeight() const override { return height_; }
    std::uint32_t Clock() override;
    bool OpenScreen() override;
    void CloseScreen() override;
    win16::HostPixels ScreenPixels() override;
    void Present(std::span<const win16::HostRect> rects) override;
    bool PollEvent(win16::HostEvent& event) override;
    void Wait(std::uint32_t timeoutMs) override;
    void MovePointer(int x, int y) override;
    void Grab(bool on) override;
    win16::HostTextSize MeasureText(const std::string& utf8) override;
    void DrawText(win16::HostPixels target, int clipX, int clipY, int clipW, int clipH, int x,
                  int y, const std::string& utf8, std::uint32_t rgb) override;

  private:
    SdlHost() = default;
    bool Translate(const void* sdlEvent, win16::HostEvent& event);
    void TakeFocusBack();
    Font* DefaultFont();

    int originX_ = 0, originY_ = 0, width_ = 0, height_ = 0;
    SDL_Window* window_ = nullptr;
    SDL_Surface* surface_ = nullptr;
    std::vector<std::uint32_t> pixels_; // when the window's pixels are not 32-bit XRGB
    bool direct_ = false;
    bool grabbed_ = false;
    std::uint32_t lastRaise_ = 0;
    std::unique_ptr<Font> font_;
    bool fontTried_ = false;
};

} // namespace host
